"""--delete: in place and as a filter, against GNU tar doing the same to a copy of the same
archive; what a full disk and a killed run leave."""
import os
import shutil
import subprocess

import pytest

from update_peer import contents, cut_runs, gnu, listing, small_disk  # noqa: F401 (a fixture)

LONG = "L" * 150


def make_archive(root, name="a.tar"):
    """A GNU tar archive of files, a directory, a long name and a link, in this order."""
    (root / "d" / "sub").mkdir(parents=True)
    for i in range(1, 6):
        (root / "d" / f"f{i}").write_bytes(os.urandom(i * 700))
    (root / "d" / "sub" / "y").write_bytes(b"y\n")
    (root / "d" / LONG).write_bytes(b"long\n")
    os.symlink("f1", root / "d" / "link")
    gnu("cf", name, "d/f1", "d/sub", "d/f2", f"d/{LONG}", "d/link", "d/f3", "d/f4", "d/f5",
        cwd=root)
    return root / name


CASES = {
    "one file in the middle": ["d/f2"],
    "the first entry": ["d/f1"],
    "the last entry": ["d/f5"],
    "a directory and what is below it": ["d/sub"],
    "a long name": [f"d/{LONG}"],
    "a wildcard": ["d/f[24]"],
    "several apart": ["d/f1", "d/link", "d/f5"],
    "everything": ["d"],
}


@pytest.mark.parametrize("case", CASES.keys())
def test_in_place_same_as_gnu_tar(tar, tmp_path, case):
    members = CASES[case]
    make_archive(tmp_path)
    shutil.copy(tmp_path / "a.tar", tmp_path / "gnu.tar")
    r = tar("--delete", "-f", "a.tar", *members, cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    gnu("--delete", "--wildcards", "-f", "gnu.tar", *members, cwd=tmp_path)
    assert listing(tmp_path / "a.tar") == listing(tmp_path / "gnu.tar")
    assert contents(tmp_path / "a.tar", tmp_path / "x1") == \
        contents(tmp_path / "gnu.tar", tmp_path / "x2")
    assert os.path.getsize(tmp_path / "a.tar") % 10240 == 0


@pytest.mark.parametrize("case", ["one file in the middle", "a long name", "everything"])
def test_filter_same_as_gnu_tar(tar, tmp_path, case):
    members = CASES[case]
    data = make_archive(tmp_path).read_bytes()
    r = tar("--delete", "-f", "-", *members, cwd=tmp_path, input=data)
    assert (r.rc, r.err) == (0, b"")
    expected = gnu("--delete", "-f", "-", *members, cwd=tmp_path, input=data).stdout
    assert r.out == expected


def test_members_not_found_are_reported_and_the_rest_deleted(tar, tmp_path):
    make_archive(tmp_path)
    shutil.copy(tmp_path / "a.tar", tmp_path / "gnu.tar")
    r = tar("--delete", "-f", "a.tar", "d/f3", "nothere", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (1, b"", b"tar: nothere: Not found in archive\n")
    gnu("--delete", "-f", "gnu.tar", "d/f3", cwd=tmp_path)
    assert listing(tmp_path / "a.tar") == listing(tmp_path / "gnu.tar")
    # Nothing found: the archive is not touched.
    before = (tmp_path / "a.tar").read_bytes()
    assert tar("--delete", "-f", "a.tar", "nothere", cwd=tmp_path).rc == 1
    assert (tmp_path / "a.tar").read_bytes() == before


@pytest.mark.parametrize("args,err", [
    (["--delete", "-f", "a.tar.gz", "d/f1"], b"tar: cannot update compressed archives\n"),
    (["--delete", "-zf", "a.tar", "d/f1"], b"tar: cannot update compressed archives\n"),
    (["--delete", "-f", "missing.tar", "d/f1"],
     b"open failed: missing.tar: No such file or directory\n"),
])
def test_refused_and_nothing_changes(tar, tmp_path, args, err):
    make_archive(tmp_path)
    subprocess.run(["gzip", "-k", "a.tar"], cwd=tmp_path, check=True)
    before = (tmp_path / "a.tar").read_bytes(), (tmp_path / "a.tar.gz").read_bytes()
    r = tar(*args, cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (1, b"", err)
    assert ((tmp_path / "a.tar").read_bytes(), (tmp_path / "a.tar.gz").read_bytes()) == before
    assert not (tmp_path / "missing.tar").exists()


def test_filter_refuses_compressed_input(tar, tmp_path):
    data = subprocess.run(["gzip", "-c"], input=make_archive(tmp_path).read_bytes(),
                          capture_output=True, check=True).stdout
    r = tar("--delete", "-f", "-", "d/f1", cwd=tmp_path, input=data)
    assert (r.rc, r.out, r.err) == (1, b"", b"tar: cannot update compressed archives\n")


def test_full_disk_leaves_the_archive_as_it_was(tar, tmp_path, small_disk):
    """The entries after the one deleted are copied behind the end first: without room for
    them nothing changes."""
    disk = small_disk("disk", "600k")
    (tmp_path / "first").write_bytes(b"first\n")
    (tmp_path / "big").write_bytes(os.urandom(400_000))
    gnu("cf", str(disk / "a.tar"), "first", "big", cwd=tmp_path)
    before = (disk / "a.tar").read_bytes()
    r = tar("--delete", "-f", str(disk / "a.tar"), "first", cwd=tmp_path)
    assert (r.rc, r.out) == (1, b"")
    assert r.err == f"short write: {disk / 'a.tar'}: No space left on device\n".encode()
    assert (disk / "a.tar").read_bytes() == before


def test_delete_cut_anywhere_leaves_an_archive_that_lists(tar, tmp_path):
    """Killed, or failing with a full disk, at any call that changes the file, the archive
    lists without error, with every entry kept whole; an entry named tar-delete-unfinished
    may stand in for the bytes still to move, and deleting it and the member again gives
    what the whole run gives."""
    names = ["gone"] + [f"f{i}" for i in range(3)] + ["gone2"] + [f"g{i}" for i in range(3)]
    for name in names:
        data = b"gone\n" if name.startswith("gone") else os.urandom(1_500_000 + len(name))
        (tmp_path / name).write_bytes(data)
    gnu("cf", "base.tar", *names, cwd=tmp_path)
    shutil.copy(tmp_path / "base.tar", tmp_path / "done.tar")
    gnu("--delete", "-f", "done.tar", "gone", "gone2", cwd=tmp_path)
    whole = listing(tmp_path / "done.tar")
    expected = contents(tmp_path / "done.tar", tmp_path / "expected")

    def prepare():
        shutil.copy(tmp_path / "base.tar", tmp_path / "a.tar")
        shutil.rmtree(tmp_path / "x", ignore_errors=True)

    cuts = 0
    for how, call, number in cut_runs(["--delete", "-f", "a.tar", "gone", "gone2"], tmp_path,
                                      prepare):
        where = (how, call, number)
        assert tar("tf", "a.tar", cwd=tmp_path).rc == 0, where
        found = contents(tmp_path / "a.tar", tmp_path / "x")
        for extra in ["tar-delete-unfinished", "gone", "gone2"]:
            found.pop(extra, None)
        assert found == expected, where
        r = tar("--delete", "-f", "a.tar", "gone", "gone2", "tar-delete-unfinished",
                cwd=tmp_path)
        assert r.rc in (0, 1), where
        assert listing(tmp_path / "a.tar") == whole, where
        cuts += 1
    assert cuts > 20
