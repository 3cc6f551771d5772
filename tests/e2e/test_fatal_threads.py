"""Runs that end on a fatal failure while threads work (writers, read-ahead, decoders,
compressors): the same status and messages as with one thread, and the process ends only
once its threads are joined (a process that ends while a thread winds down is killed now
and then under wine, which a loop of these cases shows)."""
import bz2
import gzip
import io
import random
import subprocess
import tarfile

import pytest

from conftest import TAR_BIN, run_tar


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
    (tmp_path / "a.tgz").write_bytes(TGZ)
    (tmp_path / "a.tbz").write_bytes(TBZ)
    tree = tmp_path / "tree"
    with tarfile.open(fileobj=io.BytesIO(TAR)) as tar:
        tar.extractall(tree)
    one = run_to_full([*args, "--threads=1"], tmp_path)
    many = run_to_full([*args, "--threads=8"], tmp_path)
    assert one[0] == 1 and err in one[1]
    assert many == one
