"""GNU tar as the peer of the operations that change an archive: the same operation on a copy
of the same archive, and what either archive lists and extracts to."""
import os
import shutil
import subprocess

import pytest

from tarenv import TAR_BIN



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
    """The tree that GNU tar extracts `archive` to, in the new directory `dest`: files as
    their bytes, directories as None, symbolic links as ("->", target)."""
    os.mkdir(dest)
    gnu("xf", str(archive), "-C", str(dest), cwd=str(dest))
    found = {}
    for dirpath, dirnames, filenames in os.walk(dest):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, dest)
            if os.path.islink(path):
                found[rel] = ("->", os.readlink(path))
            elif os.path.isdir(path):
                found[rel] = None
            else:
                with open(path, "rb") as f:
                    found[rel] = f.read()
    return found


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


# The calls that change a file: the points a run that changes an archive may be cut at.
CHANGING_CALLS = ("write", "pwrite64", "copy_file_range", "ftruncate", "fsync")


def cut_runs(args, cwd, prepare):
    """Runs the program with `args` once for every call in CHANGING_CALLS it makes, each time
    stopped at that call: killed there, or the call failing with ENOSPC. `prepare()` resets
    the files before each run. Yields (how, call, number) after each run. Skips without strace.
    """
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("strace is not installed")
    # The leak checker of a sanitized build cannot work under a tracer.
    options = os.environ.get("ASAN_OPTIONS", "")
    env = dict(os.environ, ASAN_OPTIONS=(options + ":" if options else "") + "detect_leaks=0")
    prepare()
    trace = os.path.join(str(cwd), "calls.trace")
    subprocess.run([strace, "-f", "-qq", "-o", trace, "-e", "trace=" + ",".join(CHANGING_CALLS),
                    TAR_BIN, *args], cwd=cwd, capture_output=True, check=True, timeout=120,
                   env=env)
    counts = {}
    with open(trace) as f:
        for line in f:
            call = line.split()[1].split("(")[0]
            if call in CHANGING_CALLS:
                counts[call] = counts.get(call, 0) + 1
    os.remove(trace)
    assert counts, "the run changed nothing"
    for how in ["signal=KILL", "error=ENOSPC"]:
        for call, count in counts.items():
            for number in range(1, count + 1):
                prepare()
                subprocess.run([strace, "-f", "-qq", "-o", os.devnull,
                                "-e", f"inject={call}:{how}:when={number}", TAR_BIN, *args],
                               cwd=cwd, capture_output=True, timeout=120, env=env)
                yield how, call, number
