"""What extraction does with what is already there (--overwrite, -k, --skip-old-files,
--keep-newer-files, --[no-]overwrite-dir), on trees with an object in the way, against GNU
tar on the same archive and tree."""
import os
import shutil
import subprocess

import pytest

from tarblock import data_blocks, end_of_archive, header

T = 1142328413


def archive():
    """d/ (0755), d/f (a file of time T), g (a file where the tree has a directory), e/ (a
    directory where the tree has a file), n (a file older than the tree's)."""
    parts = [header(name=b"d/", typeflag=b"5", mode=0o755, mtime=T),
             header(name=b"d/f", size=3, mode=0o644, mtime=T) + data_blocks(b"new"),
             header(name=b"g", size=3, mode=0o644, mtime=T) + data_blocks(b"new"),
             header(name=b"e/", typeflag=b"5", mode=0o755, mtime=T),
             header(name=b"n", size=3, mode=0o644, mtime=T - 1000) + data_blocks(b"new")]
    return b"".join(parts) + end_of_archive()


def in_the_way(root):
    (root / "d").mkdir()
    os.chmod(root / "d", 0o700)
    (root / "d" / "f").write_bytes(b"old")
    os.utime(root / "d" / "f", (T + 10, T + 10))
    (root / "g").mkdir()
    (root / "e").write_bytes(b"old")
    (root / "n").write_bytes(b"old")
    os.utime(root / "n", (T, T))


def shape(root):
    out = {}
    for base, dirs, files in os.walk(root):
        for n in dirs + files:
            p = os.path.join(base, n)
            rel = os.path.relpath(p, root)
            if os.path.isdir(p):
                out[rel] = ("dir", oct(os.stat(p).st_mode & 0o777))
            else:
                out[rel] = ("file", open(p, "rb").read())
    return out


@pytest.mark.posix_only("permission bits")
@pytest.mark.parametrize("letters,options", [
    ("xf", []), ("xf", ["--overwrite"]), ("xkf", []), ("xf", ["--skip-old-files"]),
    ("xf", ["--keep-newer-files"]), ("xf", ["--no-overwrite-dir"]),
])
def test_policy_leaves_the_tree_gnu_tar_leaves(tar, tmp_path, letters, options):
    # One difference: with --overwrite GNU tar fails on the empty directory at g ("Is a
    # directory") where it removes it without; this program replaces it either way.
    if shutil.which("tar") is None:
        pytest.fail("GNU tar is needed for this test")
    (tmp_path / "a.tar").write_bytes(archive())
    results = {}
    for who in ("ours", "gnu"):
        root = tmp_path / who
        root.mkdir()
        in_the_way(root)
        umask = lambda: os.umask(0o022)
        if who == "ours":
            r = tar(letters, "../a.tar", *options, cwd=root, preexec_fn=umask)
            rc = r.rc
        else:
            rc = subprocess.run(["tar", letters, "../a.tar", *options], cwd=root,
                                capture_output=True, preexec_fn=umask).returncode
        results[who] = (rc == 0, shape(root))
    if options == ["--overwrite"]:
        assert results["ours"][0] and results["ours"][1]["g"] == ("file", b"new")
        results["gnu"][1]["g"] = ("file", b"new")
        results["ours"] = (False, results["ours"][1])
    assert results["ours"] == results["gnu"]


def test_k_keeps_a_file_where_the_archive_has_a_directory(tar, tmp_path):
    (tmp_path / "a.tar").write_bytes(header(name=b"e/", typeflag=b"5", mode=0o755, mtime=T)
                                     + end_of_archive())
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "e").write_bytes(b"precious")
    r = tar("xkf", "../a.tar", cwd=tmp_path / "out")
    assert r.rc == 1
    assert r.err == b'Could not create directory "e": File exists\n'
    assert (tmp_path / "out" / "e").read_bytes() == b"precious"


def test_keep_newer_files_warns_and_keeps(tar, tmp_path):
    (tmp_path / "out").mkdir()
    in_the_way(tmp_path / "out")
    (tmp_path / "a.tar").write_bytes(archive())
    r = tar("xf", "../a.tar", "--keep-newer-files", cwd=tmp_path / "out")
    assert r.rc == 0
    # A file where the archive has a directory is kept too.
    assert r.err == (b'tar: Current "d/f" is newer or same age\n'
                     b'tar: Current "e" is newer or same age\n'
                     b'tar: Current "n" is newer or same age\n')


def link_tree(root, target):
    (root / "real").mkdir(parents=True)
    os.symlink(target, root / "d")


def tree_of(root):
    out = {}
    for base, dirs, files in os.walk(root):
        for n in dirs + files:
            p = os.path.join(base, n)
            rel = os.path.relpath(p, root)
            out[rel] = ("link", os.readlink(p)) if os.path.islink(p) else (
                ("dir",) if os.path.isdir(p) else ("file", open(p, "rb").read()))
    return out


@pytest.mark.posix_only("symbolic links")
@pytest.mark.parametrize("options", [[], ["--keep-directory-symlink"]])
def test_directory_symlink_stays_only_when_asked_as_in_gnu_tar(tar, tmp_path, options):
    if shutil.which("tar") is None:
        pytest.fail("GNU tar is needed for this test")
    (tmp_path / "a.tar").write_bytes(
        header(name=b"d/", typeflag=b"5", mode=0o755, mtime=T)
        + header(name=b"d/f", size=3, mode=0o644, mtime=T) + data_blocks(b"new")
        + end_of_archive())
    trees = {}
    for who in ("ours", "gnu"):
        root = tmp_path / who
        link_tree(root, "real")
        if who == "ours":
            r = tar("xf", "../a.tar", *options, cwd=root)
            assert (r.rc, r.err) == (0, b"")
        else:
            subprocess.run(["tar", "xf", "../a.tar", *options], cwd=root, check=True)
        trees[who] = tree_of(root)
    assert trees["ours"] == trees["gnu"]
    assert (trees["ours"]["d"][0] == "link") == bool(options)


@pytest.mark.posix_only("symbolic links")
def test_kept_directory_symlink_never_leads_outside(tar, tmp_path):
    (tmp_path / "outside").mkdir()
    (tmp_path / "a.tar").write_bytes(
        header(name=b"d/", typeflag=b"5", mode=0o755, mtime=T)
        + header(name=b"d/f", size=3, mode=0o644, mtime=T) + data_blocks(b"new")
        + end_of_archive())
    root = tmp_path / "root"
    link_tree(root, "../outside")
    r = tar("xf", "../a.tar", "--keep-directory-symlink", cwd=root)
    assert r.rc == 0
    assert os.listdir(tmp_path / "outside") == []
    # The link leads out: it is replaced by the directory, as without the option.
    assert tree_of(root)["d"] == ("dir",) and (root / "d" / "f").read_bytes() == b"new"


@pytest.mark.posix_only("symbolic links")
@pytest.mark.parametrize("options,removed", [([], False), (["--recursive-unlink"], True)])
def test_recursive_unlink_removes_a_full_directory_beneath_the_root_only(tar, tmp_path, options,
                                                                          removed):
    (tmp_path / "a.tar").write_bytes(header(name=b"g", size=4, mode=0o644, mtime=T)
                                     + data_blocks(b"data") + end_of_archive())
    root = tmp_path / "root"
    (root / "g" / "sub").mkdir(parents=True)
    (root / "g" / "sub" / "f").write_bytes(b"x")
    (tmp_path / "keep").mkdir()
    (tmp_path / "keep" / "precious").write_bytes(b"p")
    os.symlink("../../keep", root / "g" / "link")
    r = tar("xf", "../a.tar", *options, cwd=root)
    # What the link leads to is never touched.
    assert (tmp_path / "keep" / "precious").read_bytes() == b"p"
    if removed:
        assert (r.rc, r.err) == (0, b"")
        assert (root / "g").read_bytes() == b"data"
    else:
        assert r.rc == 1 and (root / "g" / "sub" / "f").exists()
