"""Append (r), update (u) and concatenate (A): each against GNU tar doing the same to a copy
of the same archive, and what a failure part way leaves."""
import gzip
import os
import shutil

import pytest

from update_peer import contents, cut_runs, gnu, listing, small_disk  # noqa: F401 (a fixture)

OLD = 1_600_000_000  # the modification time of what the first archive holds
NEW = 1_700_000_000


def make_tree(root):
    """A small tree: a directory, files, a long name and a symbolic link."""
    (root / "d" / "sub").mkdir(parents=True)
    (root / "d" / "a").write_bytes(b"one\n")
    (root / "d" / "sub" / "b").write_bytes(os.urandom(3000))
    (root / "d" / ("L" * 150)).write_bytes(b"long name\n")
    os.symlink("a", root / "d" / "link")
    (root / "c").write_bytes(b"c" * 700)
    for path in [root / "d" / "sub" / "b", root / "d" / "a", root / "d" / ("L" * 150),
                 root / "c", root / "d" / "sub", root / "d"]:
        os.utime(path, (OLD, OLD))


def both(tar, tmp_path, first, ours_args, gnu_args=None):
    """Makes the first archive with GNU tar (`first`: its arguments), applies the operation
    to one copy with the program and to another with GNU tar; returns both paths."""
    gnu("cf", "base.tar", *first, cwd=tmp_path)
    shutil.copy(tmp_path / "base.tar", tmp_path / "ours.tar")
    shutil.copy(tmp_path / "base.tar", tmp_path / "gnu.tar")
    r = tar(*[a.replace("ARCHIVE", "ours.tar") for a in ours_args], cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    gnu(*[a.replace("ARCHIVE", "gnu.tar") for a in (gnu_args or ours_args)], cwd=tmp_path)
    return tmp_path / "ours.tar", tmp_path / "gnu.tar"


def touch_new(root):
    (root / "d" / "a").write_bytes(b"changed\n")
    (root / "fresh").write_bytes(b"fresh\n")
    os.utime(root / "d" / "a", (NEW, NEW))
    os.utime(root / "fresh", (NEW, NEW))


# (first archive, our arguments, GNU tar's when they differ, change to the tree before)
CASES = {
    "r a file": (["d"], ["rf", "ARCHIVE", "c"], None, None),
    "r a directory, long names and a link": (["c"], ["rf", "ARCHIVE", "d"], None, None),
    "r as an option, two files": (["d"], ["--append", "-f", "ARCHIVE", "c", "d/a"],
                                  ["rf", "ARCHIVE", "c", "d/a"], None),
    "r with -C": (["c"], ["rf", "ARCHIVE", "-C", "d", "sub"], None, None),
    "u what is newer": (["d", "c"], ["uf", "ARCHIVE", "d", "c", "fresh"], None, touch_new),
    "u nothing newer": (["d", "c"], ["--update", "-f", "ARCHIVE", "d", "c"],
                        ["uf", "ARCHIVE", "d", "c"], None),
}


@pytest.mark.parametrize("case", CASES.keys())
def test_same_as_gnu_tar(tar, tmp_path, case):
    first, ours_args, gnu_args, change = CASES[case]
    make_tree(tmp_path)
    if change:
        gnu("cf", "base.tar", *first, cwd=tmp_path)  # made before the change
        change(tmp_path)
        shutil.copy(tmp_path / "base.tar", tmp_path / "ours.tar")
        shutil.copy(tmp_path / "base.tar", tmp_path / "gnu.tar")
        r = tar(*[a.replace("ARCHIVE", "ours.tar") for a in ours_args], cwd=tmp_path)
        assert (r.rc, r.err) == (0, b"")
        gnu(*[a.replace("ARCHIVE", "gnu.tar") for a in (gnu_args or ours_args)], cwd=tmp_path)
        ours, theirs = tmp_path / "ours.tar", tmp_path / "gnu.tar"
    else:
        ours, theirs = both(tar, tmp_path, first, ours_args, gnu_args)
    if change:
        # GNU tar adds the operands it had no entry for before the newer ones found below
        # directories; the entries added are the same.
        assert sorted(listing(ours).splitlines()) == sorted(listing(theirs).splitlines())
    else:
        assert listing(ours) == listing(theirs)
    assert contents(ours, tmp_path / "x1") == contents(theirs, tmp_path / "x2")
    assert os.path.getsize(ours) % 10240 == 0
    # The program reads its own result too.
    assert tar("tf", str(ours)).rc == 0


def test_update_adds_only_what_is_newer(tar, tmp_path):
    make_tree(tmp_path)
    tar("cf", "a.tar", "d", "c", cwd=tmp_path)
    touch_new(tmp_path)
    r = tar("uvf", "a.tar", "d", "c", "fresh", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, b"d/a\nfresh\n", b"")
    assert tar("tf", "a.tar", cwd=tmp_path).out.split(b"\n")[-3:] == [b"d/a", b"fresh", b""]


def test_append_creates_a_missing_archive(tar, tmp_path):
    make_tree(tmp_path)
    assert tar("rf", "new.tar", "c", cwd=tmp_path).rc == 0
    gnu("rf", "gnu.tar", "c", cwd=tmp_path)
    assert listing(tmp_path / "new.tar") == listing(tmp_path / "gnu.tar")


def test_append_after_trailing_records_and_junk(tar, tmp_path):
    """An archive with more than two end blocks (a larger blocking factor) and junk after
    them: the new entries go right after the last entry, and what lay behind is cut."""
    make_tree(tmp_path)
    gnu("-b", "64", "-cf", "a.tar", "c", cwd=tmp_path)
    with open(tmp_path / "a.tar", "ab") as f:
        f.write(b"junk" * 300)
    assert tar("rf", "a.tar", "d/a", cwd=tmp_path).rc == 0
    assert listing(tmp_path / "a.tar").count(b"\n") == 2
    assert os.path.getsize(tmp_path / "a.tar") == 10240


def test_catenate_same_as_gnu_tar(tar, tmp_path):
    make_tree(tmp_path)
    gnu("cf", "second.tar", "d", cwd=tmp_path)
    ours, theirs = both(tar, tmp_path, ["c"], ["Af", "ARCHIVE", "second.tar"])
    assert listing(ours) == listing(theirs)
    assert contents(ours, tmp_path / "x1") == contents(theirs, tmp_path / "x2")


def test_catenate_several_archives_all_read_back(tar, tmp_path):
    """GNU tar leaves the end blocks of the first of several in between (its own listing
    stops there); here every one can be read back, by GNU tar too."""
    make_tree(tmp_path)
    for name, member in [("one.tar", "c"), ("two.tar", "d/a"), ("three.tar", "d/sub")]:
        gnu("cf", name, member, cwd=tmp_path)
    r = tar("--concatenate", "-f", "one.tar", "two.tar", "three.tar", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    names = tar("tf", "one.tar", cwd=tmp_path).out
    assert names == b"c\nd/a\nd/sub/\nd/sub/b\n"
    assert gnu("tf", "one.tar", cwd=tmp_path).stdout == names


# ---- refusals and failures: the archive afterwards ------------------------------------------

@pytest.mark.parametrize("args,err", [
    (["rf", "a.tar.gz", "c"], b"tar: cannot update compressed archives\n"),
    (["uf", "a.tar.gz", "c"], b"tar: cannot update compressed archives\n"),
    (["rzf", "a.tar", "c"], b"tar: cannot update compressed archives\n"),
    (["rf", "-", "c"], b"tar: cannot update an archive on standard input or at a URL\n"),
    (["rf", "http://127.0.0.1:9/a.tar", "c"],
     b"tar: cannot update an archive on standard input or at a URL\n"),
    (["Af", "a.tar", "a.tar.gz"], b"tar: a.tar.gz: cannot concatenate a compressed archive\n"),
    (["Af", "a.tar", "-"], b"tar: -: cannot concatenate standard input or a URL\n"),
    (["Af", "a.tar", "nothing.tar"], b"open failed: nothing.tar: No such file or directory\n"),
    (["Af", "a.tar", "junk"],
     b"tar: warning: pre-POSIX tar file!\ntar: this does not look like a tar file to me\n"),
])
def test_refused_and_nothing_changes(tar, tmp_path, args, err):
    make_tree(tmp_path)
    gnu("cf", "a.tar", "d", cwd=tmp_path)
    (tmp_path / "a.tar.gz").write_bytes(gzip.compress((tmp_path / "a.tar").read_bytes()))
    (tmp_path / "junk").write_bytes(b"\x01" * 2048)
    before = {n: (tmp_path / n).read_bytes() for n in ["a.tar", "a.tar.gz"]}
    r = tar(*args, cwd=tmp_path, input=b"")
    assert (r.rc, r.out, r.err) == (1, b"", err)
    assert {n: (tmp_path / n).read_bytes() for n in before} == before


def test_full_disk_leaves_the_archive_as_it_listed(tar, tmp_path, small_disk):
    disk = small_disk("disk", "256k")
    make_tree(tmp_path)
    gnu("cf", str(disk / "a.tar"), "d", cwd=tmp_path)
    before = listing(disk / "a.tar")
    (tmp_path / "big").write_bytes(os.urandom(400_000))
    r = tar("rf", str(disk / "a.tar"), "c", "big", cwd=tmp_path)
    assert (r.rc, r.err) == (1, b"write error!\n")
    assert listing(disk / "a.tar") == before
    assert tar("tf", str(disk / "a.tar")).rc == 0


def test_append_cut_anywhere_leaves_the_archive_as_before_or_after(tar, tmp_path):
    """Killed, or failing with a full disk, at any call that changes the file, the archive
    lists as it did before the run, or as after a whole run."""
    make_tree(tmp_path)
    (tmp_path / "big").write_bytes(os.urandom(3_000_000))
    gnu("cf", "base.tar", "d", cwd=tmp_path)
    before = listing(tmp_path / "base.tar")
    shutil.copy(tmp_path / "base.tar", tmp_path / "done.tar")
    assert tar("rf", "done.tar", "big", "c", cwd=tmp_path).rc == 0
    after = listing(tmp_path / "done.tar")

    def prepare():
        shutil.copy(tmp_path / "base.tar", tmp_path / "a.tar")

    for how, call, number in cut_runs(["rf", "a.tar", "big", "c"], tmp_path, prepare):
        assert listing(tmp_path / "a.tar") in (before, after), (how, call, number)
        assert tar("tf", "a.tar", cwd=tmp_path).rc == 0, (how, call, number)
