"""Restoring into "/": a symbolic link on the way whose absolute target lies beneath the
extraction directory (var/run -> /run) is followed, as GNU tar follows it; elsewhere an
absolute link on the way is refused as before. Run in a scratch tree that is the root of a
chroot, with the program and its libraries copied in."""
import io
import os
import re
import shutil
import subprocess
import tarfile

import pytest

from conftest import TAR_BIN

pytestmark = [pytest.mark.posix_only("chroot"),
              pytest.mark.skipif(os.geteuid() != 0, reason="chroot needs root")]


def scratch_root(base):
    root = base / "root"
    root.mkdir()
    shutil.copy(TAR_BIN, root / "tar")
    listed = subprocess.run(["ldd", TAR_BIN], capture_output=True, text=True).stdout
    for path in re.findall(r"(/\S+) \(0x", listed):
        target = root / path.lstrip("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(path, target)
    return root


def run_in(root, *args):
    def enter():
        os.chroot(root)
        os.chdir("/")
    # A sanitized build reads /proc (its leak check above all): the chroot gets one.
    (root / "proc").mkdir(exist_ok=True)
    mounted = subprocess.run(["mount", "-t", "proc", "proc", str(root / "proc")]).returncode == 0
    try:
        return subprocess.run(["/tar", *args], preexec_fn=enter, capture_output=True)
    finally:
        if mounted:
            subprocess.run(["umount", str(root / "proc")], check=True)


def archive(path, names):
    with tarfile.open(path, "w") as t:
        for name in names:
            info = tarfile.TarInfo(name)
            info.size = len(name)
            t.addfile(info, io.BytesIO(name.encode()))


def test_absolute_link_on_the_way_is_followed_beneath_the_root(tmp_path):
    root = scratch_root(tmp_path)
    (root / "run").mkdir()
    (root / "var").mkdir()
    os.symlink("/run", root / "var" / "run")
    archive(root / "a.tar", ["var/run/daemon/pid", "etc/conf"])
    r = run_in(root, "xf", "/a.tar", "-C", "/")
    assert (r.returncode, r.stderr) == (0, b"")
    assert (root / "run" / "daemon" / "pid").read_bytes() == b"var/run/daemon/pid"
    assert os.path.islink(root / "var" / "run")
    assert (root / "etc" / "conf").read_bytes() == b"etc/conf"


def test_absolute_link_is_refused_below_another_directory(tmp_path):
    root = scratch_root(tmp_path)
    (root / "run").mkdir()
    (root / "dest" / "var").mkdir(parents=True)
    os.symlink("/run", root / "dest" / "var" / "run")
    archive(root / "a.tar", ["var/run/pid", "ok"])
    r = run_in(root, "xf", "/a.tar", "-C", "/dest")
    assert r.returncode == 1
    assert r.stderr == b'Could not extract "var/run/pid": a symbolic link on the way leads outside\n'
    assert not (root / "run" / "pid").exists()
    assert (root / "dest" / "ok").read_bytes() == b"ok"
