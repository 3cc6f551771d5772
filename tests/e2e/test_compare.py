"""Compare (d) against GNU tar on the same archive and the same changed tree: the same lines
on standard output and standard error, the same status; and W with c."""
import os
import shutil

import pytest

from update_peer import gnu

OLD = 1_300_000_000


def make_tree(root):
    d = root / "d"
    (d / "sub").mkdir(parents=True)
    for name in ["a", "b", "c", "size", "mode", "time", "gone", "same"]:
        (d / name).write_bytes(f"{name}\n".encode())
    os.symlink("a", d / "link")
    os.link(d / "a", d / "hard")
    os.mkfifo(d / "fifo")
    for path in [d / "sub"] + [d / n for n in os.listdir(d) if n not in ("link", "sub")]:
        os.utime(path, (OLD, OLD))


def change_content_same_size(d):
    (d / "a").write_bytes(b"A\n")
    os.utime(d / "a", (OLD, OLD))


def change_link(d):
    os.remove(d / "link")
    os.symlink("b", d / "link")


def change_type(d):
    os.remove(d / "b")
    os.mkdir(d / "b")


def change_many(d):
    (d / "size").write_bytes(b"longer than before\n")
    os.chmod(d / "size", 0o600)
    os.chown(d / "size", 7, 8)


# Each change to the tree after the archive was made.
CHANGES = {
    "nothing": lambda d: None,
    "contents, same size and time": change_content_same_size,
    "size and time": lambda d: (d / "size").write_bytes(b"longer\n"),
    "mode": lambda d: os.chmod(d / "mode", 0o600),
    "owner and group": lambda d: os.chown(d / "c", 5, 6),
    "time": lambda d: os.utime(d / "time", (OLD - 100, OLD - 100)),
    "missing": lambda d: os.remove(d / "gone"),
    "symbolic link target": change_link,
    "file type": change_type,
    "several at once": change_many,
    "a directory's mode, not its time": lambda d: (os.chmod(d / "sub", 0o700),
                                                   os.utime(d / "sub", (1, 1))),
    "a hard link broken": lambda d: (os.remove(d / "hard"), (d / "hard").write_bytes(b"a\n"),
                                     os.utime(d / "hard", (OLD, OLD))),
}


@pytest.mark.parametrize("change", CHANGES.keys())
@pytest.mark.parametrize("maker", ["gnu", "ours"])
def test_same_report_as_gnu_tar(tar, tmp_path, change, maker):
    make_tree(tmp_path)
    if maker == "gnu":
        gnu("cf", "a.tar", "d", cwd=tmp_path)
    else:
        assert tar("cf", "a.tar", "d", cwd=tmp_path).rc == 0
    CHANGES[change](tmp_path / "d")
    for letters in ["df", "dvf"]:
        theirs = gnu(letters, "a.tar", cwd=tmp_path, check=False)
        ours = tar(letters, "a.tar", cwd=tmp_path)
        assert (ours.rc, ours.out, ours.err) == (theirs.returncode, theirs.stdout,
                                                 theirs.stderr.replace(b"/usr/bin/tar:", b"tar:"))
    assert (ours.rc == 0) == (change == "nothing")


def test_members_and_options(tar, tmp_path):
    make_tree(tmp_path)
    gnu("cf", "a.tar", "d", cwd=tmp_path)
    os.remove(tmp_path / "d" / "gone")
    shutil.move(tmp_path / "d", tmp_path / "elsewhere")
    os.mkdir(tmp_path / "elsewhere" / "d")
    r = tar("--compare", "-f", "a.tar", "-C", "elsewhere", "--strip-components=1", "d/gone",
            "d/a", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (
        1, b"", b"tar: gone: Warning: Cannot stat: No such file or directory\n")
    r = tar("--diff", "-f", "../a.tar", "nothere", cwd=tmp_path / "elsewhere")
    assert (r.rc, r.err) == (1, b"tar: nothere: Not found in archive\n")


def test_compressed_archive_from_standard_input(tar, tmp_path):
    make_tree(tmp_path)
    gnu("czf", "a.tgz", "d", cwd=tmp_path)
    (tmp_path / "d" / "same").write_bytes(b"SAME\n")
    os.utime(tmp_path / "d" / "same", (OLD, OLD))
    r = tar("df", "-", cwd=tmp_path, input=(tmp_path / "a.tgz").read_bytes())
    assert (r.rc, r.out, r.err) == (1, b"d/same: Contents differ\n", b"")


# ---- W: verify after create --------------------------------------------------------------

def test_verify_passes_for_what_was_just_written(tar, tmp_path):
    make_tree(tmp_path)
    # P keeps the absolute name as given: without it the name stored (and compared) is
    # relative, below the working directory.
    r = tar("cvPWf", "a.tar", "d", str(tmp_path / "d" / "sub"), cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert b"d/a\n" in r.out and b"differ" not in r.out
    r = tar("-C", "d", "--verify", "-cf", "../b.tar", ".", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, b"", b"")


def test_verify_reports_what_the_archive_does_not_hold_as_found(tar, tmp_path):
    """--mtime and --owner store other values than the files have: the check says so."""
    (tmp_path / "f").write_bytes(b"f\n")
    r = tar("cWf", "a.tar", "--mtime=@0", "--owner=7", "f", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (1, b"f: Uid differs\nf: Mod time differs\n", b"")


@pytest.mark.parametrize("args,err", [
    (["czWf", "a.tgz", "f"], b"tar: cannot verify compressed archives\n"),
    (["caWf", "a.tar.xz", "f"], b"tar: cannot verify compressed archives\n"),
    (["cWf", "-", "f"], b"tar: cannot verify an archive written to standard output\n"),
    (["cWf", "a.tar", "f", "-C", "sub", "g"],
     b"tar: cannot verify an archive with -C after the first name\n"),
])
def test_verify_refused_before_anything_is_written(tar, tmp_path, args, err):
    (tmp_path / "f").write_bytes(b"f\n")
    r = tar(*args, cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (1, b"", err)
    assert sorted(os.listdir(tmp_path)) == ["f"]


def test_verify_goes_only_with_create(tar, tmp_path):
    # Refused as given: the long option by its name, the letter as a letter.
    r = tar("xf", "a.tar", "--verify", cwd=tmp_path)
    assert r.rc == 1 and r.err.startswith(b"tar: \"--verify\" does not go with 'x'\n")
    r = tar("xWf", "a.tar", cwd=tmp_path)
    assert r.rc == 1 and r.err.startswith(b"tar: 'W' does not go with 'x'\n")
