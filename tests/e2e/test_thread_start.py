"""Threads that cannot be started: every pool falls back to doing its work in the thread that
asked, and the run gives what it gives with threads (tree, archive, output, status).

A thread's stack is as large as the soft stack limit, so a stack limit above the address
space limit leaves the process room to run but none for a second thread."""
import gzip
import random
import subprocess

import pytest

from conftest import TAR_BIN
from fstree import tree
from tarenv import on_windows

STACK = 4 << 30
ADDRESS_SPACE = 2 << 30
LIMITS = ["prlimit", f"--stack={STACK}", f"--as={ADDRESS_SPACE}"]


def run(args, cwd, limited):
    command = (LIMITS if limited else []) + [TAR_BIN, *args]
    proc = subprocess.run(command, cwd=cwd, capture_output=True, timeout=300)
    return proc.returncode, proc.stdout, proc.stderr


@pytest.fixture(scope="module")
def no_threads():
    """Skips unless, under the limits, the program runs and no thread can be started (a
    sanitized build reserves more address space than the limit leaves)."""
    if on_windows():
        pytest.skip("resource limits of POSIX")
    try:
        version = subprocess.run(LIMITS + [TAR_BIN, "--version"], capture_output=True,
                                 timeout=60)
        probe = subprocess.run(
            LIMITS + ["/usr/bin/python3", "-c",
                      "import threading; threading.Thread(target=int).start()"],
            capture_output=True, timeout=60)
    except FileNotFoundError:
        pytest.skip("no prlimit")
    if version.returncode != 0:
        pytest.skip("this build does not run under an address space limit")
    if probe.returncode == 0:
        pytest.skip("the limits do not stop threads here")


@pytest.fixture
def source(tmp_path):
    """A tree of many small files and a few large ones, and its plain and gzip archives."""
    rng = random.Random(21)
    src = tmp_path / "src"
    for d in range(4):
        (src / f"d{d}").mkdir(parents=True)
        for i in range(40):
            (src / f"d{d}" / f"f{i}").write_bytes(rng.randbytes(rng.randrange(0, 20000)))
    (src / "big").write_bytes(rng.randbytes(3 << 20))
    subprocess.run(["tar", "-C", str(tmp_path), "-cf", str(tmp_path / "a.tar"), "src"],
                   check=True)
    (tmp_path / "a.tar.gz").write_bytes(gzip.compress((tmp_path / "a.tar").read_bytes()))
    return tmp_path


@pytest.mark.parametrize("archive", ["a.tar", "a.tar.gz"])
def test_extraction_without_threads_gives_the_same_tree(no_threads, source, archive):
    results = {}
    for limited in (False, True):
        target = source / f"out-{limited}"
        target.mkdir()
        status = run(["--threads=8", "-xvf", str(source / archive)], target, limited)
        results[limited] = (status, tree(target))
    assert results[True] == results[False]
    assert results[True][0][0] == 0
    assert tree(source / "out-True" / "src") == tree(source / "src")


@pytest.mark.parametrize("letters", ["-cf", "-czf"])
def test_create_without_threads_writes_the_same_archive(no_threads, source, letters):
    made = {}
    for limited in (False, True):
        name = f"b-{limited}.tar"
        status = run(["--threads=8", letters, name, "src"], source, limited)
        made[limited] = (status, (source / name).read_bytes())
    assert made[True] == made[False]
    assert made[True][0] == (0, b"", b"")


@pytest.mark.parametrize("letters, decompress", [("-cJf", ["xz", "-dc"]),
                                                 ("--zstd", ["zstd", "-dcq"])])
def test_codec_threads_fall_back_to_the_same_contents(no_threads, source, letters, decompress):
    """liblzma and libzstd start threads of their own: without them the stream is made in
    the calling thread (frames of other bytes), and it holds the same archive."""
    contents = {}
    for limited in (False, True):
        name = f"c-{limited}"
        args = [letters, name, "src"] if letters == "-cJf" else [letters, "-cf", name, "src"]
        status = run(["--threads=8", *args], source, limited)
        assert status == (0, b"", b""), limited
        contents[limited] = subprocess.run(decompress + [str(source / name)], check=True,
                                           capture_output=True).stdout
    assert contents[True] == contents[False]
