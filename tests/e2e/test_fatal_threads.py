"""Runs that end on a fatal failure while threads work (writers, read-ahead, decoders,
compressors): the same status and messages as with one thread, and the process ends only
once its threads are joined (a process that ends while a thread winds down is killed now
and then under wine, which a loop of these cases shows)."""
import bz2
import gzip
import io
import os
import random
import re
import shutil
import subprocess
import tarfile

import pytest

from conftest import TAR_BIN, run_tar
from tarenv import on_windows


def plain_tar(count=300, size=6000):
    """A tar of `count` files of `size` bytes of their own."""
    out = io.BytesIO()
    rng = random.Random(7)
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for i in range(count):
            info = tarfile.TarInfo(f"d{i % 7}/f{i:04}")
            info.size = size
            info.mtime = 1_700_000_000
            tar.addfile(info, io.BytesIO(rng.randbytes(size)))
    return out.getvalue()


TAR = plain_tar()
TGZ = gzip.compress(TAR, mtime=0)
TBZ = bz2.compress(TAR, 1)


def damaged(data, at):
    """`data` with a run of bytes at `at` (a fraction of its length) overwritten."""
    spot = int(len(data) * at)
    return data[:spot] + bytes(64) + data[spot + 64:]


# A bad archive part way: cut, or damaged inside the compressed stream.
BAD_ARCHIVES = {
    "tgz-cut": TGZ[:len(TGZ) // 2],
    "tbz-cut": TBZ[:len(TBZ) * 2 // 3],
    "tbz-damaged": damaged(TBZ, 0.5),
    "tar-garbage": TAR[:len(TAR) // 2 // 512 * 512] + b"\x01" * 4096,
}


@pytest.mark.parametrize("name", sorted(BAD_ARCHIVES))
def test_bad_archive_while_writers_work(tmp_path, name):
    results = []
    for threads in ("--threads=1", "--threads=8"):
        where = tmp_path / threads[2:]
        where.mkdir()
        (where / "a.tar").write_bytes(BAD_ARCHIVES[name])
        results.append(run_tar("xf", "a.tar", threads, cwd=where, timeout=120))
    one, many = results
    assert one.rc != 0 and one.err
    assert (many.rc, many.out, many.err) == (one.rc, one.out, one.err)


def run_to_full(args, cwd):
    """Runs the program with its standard output on a device that is always full."""
    with open("/dev/full", "wb") as full:
        proc = subprocess.run([TAR_BIN, *args], cwd=cwd, stdout=full,
                              stderr=subprocess.PIPE, timeout=120)
    return proc.returncode, proc.stderr


@pytest.mark.parametrize("args,err", [
    (("-xOf", "a.tgz"), b"No space left on device"),
    (("-xOf", "a.tbz"), b"No space left on device"),
    (("-czf", "-", "tree"), b"write error!\n"),
    (("-cjf", "-", "tree"), b"write error!\n"),
    (("-cf", "-", "tree"), b"write error!\n"),
], ids=["x-gzip", "x-bzip2", "c-gzip", "c-bzip2", "c-plain"])
def test_full_output_while_threads_work(tmp_path, args, err):
    if on_windows() and args[0].startswith("-c"):
        pytest.skip("wine gives the Windows program a character device as a console, which "
                    "an archive is never written to")
    (tmp_path / "a.tgz").write_bytes(TGZ)
    (tmp_path / "a.tbz").write_bytes(TBZ)
    tree = tmp_path / "tree"
    with tarfile.open(fileobj=io.BytesIO(TAR)) as tar:
        tar.extractall(tree)
    one = run_to_full([*args, "--threads=1"], tmp_path)
    many = run_to_full([*args, "--threads=8"], tmp_path)
    assert one[0] == 1 and err in one[1]
    assert many == one


def threads_left(args, cwd, full):
    """Runs the program under strace: the threads it started that had not ended when the
    process did."""
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("strace is not installed")
    trace = cwd / "trace"
    with open("/dev/full" if full else os.devnull, "wb") as out:
        subprocess.run([strace, "-f", "-qq", "-o", str(trace), "-e", "trace=clone,clone3,exit",
                        TAR_BIN, *args], cwd=cwd, stdout=out, stderr=subprocess.DEVNULL,
                       timeout=120)
    text = trace.read_text()
    # An unfinished call and its resumption are two lines: only the first has the "(" and
    # the flags. A clone without CLONE_THREAD is no thread (the leak checker's tracer).
    started = len(re.findall(r"\bclone3?\(.*CLONE_THREAD", text))
    ended = len(re.findall(r"\bexit\(", text))
    return started - ended


@pytest.mark.posix_only("strace")
@pytest.mark.parametrize("args,full", [
    (("xf", "tgz-cut.tar"), False),
    (("xf", "tbz-cut.tar"), False),
    (("xf", "tar-garbage.tar"), False),
    (("-xOf", "a.tgz"), True),
    (("-xOf", "a.tbz"), True),
    (("-czf", "-", "tree"), True),
    (("-cjf", "-", "tree"), True),
    (("-cJf", "-", "tree"), True),
], ids=["x-tgz-cut", "x-tbz-cut", "x-tar-garbage", "xO-gzip-full", "xO-bzip2-full",
        "c-gzip-full", "c-bzip2-full", "c-xz-full"])
def test_every_thread_ends_before_the_process(tmp_path, args, full):
    for name, data in BAD_ARCHIVES.items():
        (tmp_path / f"{name}.tar").write_bytes(data)
    (tmp_path / "a.tgz").write_bytes(TGZ)
    (tmp_path / "a.tbz").write_bytes(TBZ)
    with tarfile.open(fileobj=io.BytesIO(TAR)) as tar:
        tar.extractall(tmp_path / "tree")
    # A run that ends well has joined every thread of its own: what it leaves is the
    # sanitizer's (the thread sanitizer keeps one once the program starts any).
    ended_well = threads_left(["tf", "a.tgz", "--threads=8"], tmp_path, False)
    assert threads_left([*args, "--threads=8"], tmp_path, full) == ended_well
