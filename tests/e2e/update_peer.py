"""GNU tar as the peer of the operations that change an archive: the same operation on a copy
of the same archive, and what either archive lists and extracts to."""
import os
import shutil
import subprocess

import pytest

from fstree import tree


def gnu_tar():
    path = shutil.which("tar")
    if path is None or b"GNU tar" not in subprocess.run([path, "--version"],
                                                        capture_output=True).stdout:
        pytest.skip("GNU tar is not installed")
    return path


def gnu(*args, cwd, check=True, input=None):
    """Runs GNU tar; returns its CompletedProcess."""
    proc = subprocess.run([gnu_tar(), *args], cwd=cwd, capture_output=True, input=input,
                          env=dict(os.environ, TZ="UTC"), timeout=120)
    if check:
        assert proc.returncode == 0, proc.stderr
    return proc


def listing(archive):
    """GNU tar's long listing of `archive` (which must list without error). Directory
    names lose their trailing "/", which the program does not write."""
    proc = gnu("tvf", str(archive), cwd=os.path.dirname(str(archive)))
    return b"".join(line[:-2] + b"\n" if line.endswith(b"/\n") else line
                    for line in proc.stdout.splitlines(keepends=True))


def contents(archive, dest):
    """The tree that GNU tar extracts `archive` to, in the new directory `dest`."""
    os.mkdir(dest)
    gnu("xf", str(archive), "-C", str(dest), cwd=str(dest))
    return tree(dest)


@pytest.fixture
def small_disk(tmp_path):
    """mount(name, size) mounts a tmpfs of `size` at tmp_path/name; all are unmounted
    afterwards."""
    if os.geteuid() != 0:
        pytest.skip("mounting a small file system needs root")
    mounted = []

    def mount(name, size):
        point = tmp_path / name
        point.mkdir()
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(point)],
                           capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            pytest.skip(f"cannot mount a tmpfs: {r.stderr.strip()}")
        mounted.append(point)
        return point

    try:
        yield mount
    finally:
        for point in reversed(mounted):
            if subprocess.run(["umount", str(point)], timeout=30).returncode != 0:
                subprocess.run(["umount", "-l", str(point)], timeout=30)
