"""--mode and --clamp-mtime in create mode, against GNU tar on the same tree."""
import os
import shutil
import subprocess
import tarfile

import pytest

MODES = ["go-w", "u+rwX,o=", "0644", "a=r", "o+t", "g=u", "u=rw,go=r", "+x", "=r",
         "u+s,g+s", "a-x+X", "ug=rwx,o-rwx"]


@pytest.fixture
def tree(tmp_path):
    d = tmp_path / "d"
    d.mkdir()
    for name, mode, mtime in [("old", 0o640, 1000), ("new", 0o755, 3000), ("f", 0o604, 2000)]:
        (d / name).write_bytes(name.encode())
        os.chmod(d / name, mode)
        os.utime(d / name, (mtime, mtime))
    os.chmod(d, 0o750)
    os.utime(d, (2500, 2500))
    return tmp_path


def entries(path):
    with tarfile.open(path) as archive:
        return sorted((m.name, m.mode & 0o7777, m.mtime) for m in archive.getmembers())


def both(tar, tree, *options):
    if shutil.which("tar") is None:
        pytest.fail("GNU tar is needed for this test")
    r = tar("cf", "ours.tar", *options, "d", cwd=tree, preexec_fn=lambda: os.umask(0o022))
    assert (r.rc, r.err) == (0, b"")
    subprocess.run(["tar", "cf", "gnu.tar", *options, "d"], cwd=tree, check=True,
                   preexec_fn=lambda: os.umask(0o022))
    return entries(tree / "ours.tar"), entries(tree / "gnu.tar")


@pytest.mark.posix_only("permission bits")
@pytest.mark.parametrize("mode", MODES)
def test_mode_changes_stored_modes_as_gnu_tar_does(tar, tree, mode):
    ours, gnu = both(tar, tree, f"--mode={mode}")
    assert ours == gnu


@pytest.mark.parametrize("options", [["--mtime=@2000"], ["--mtime=@2000", "--clamp-mtime"]])
def test_clamp_mtime_lowers_only_later_times(tar, tree, options):
    ours, gnu = both(tar, tree, *options)
    assert ours == gnu
    clamped = "--clamp-mtime" in options
    assert dict((n, t) for n, _, t in ours) == {
        "d": 2000, "d/f": 2000, "d/new": 2000, "d/old": 1000 if clamped else 2000}


@pytest.mark.parametrize("mode", ["", "u", "u+q", "0999", "077777", "u+r,", "z=r"])
def test_bad_modes_are_refused(tar, tree, mode):
    r = tar("cf", "a.tar", f"--mode={mode}", "d", cwd=tree)
    assert r.rc != 0
    assert r.err.startswith(b'tar: invalid value in "--mode=%s"' % mode.encode())
