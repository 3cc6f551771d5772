"""The read-ahead thread over a stream longer than the windows it is judged by: whether it
goes on, stops (a fast decoder whose output goes nowhere) or starts again, `-O` and `x`
give the bytes, messages and status of one thread, for whole, damaged and cut streams."""
import gzip
import shutil
import subprocess

import pytest

from conftest import run_tar
from tarblock import end_of_archive, entry

pytestmark = pytest.mark.posix_only("zstd and xz are a Linux build's formats")


def big_archive():
    """Three members of 10 MiB each (past the first windows), text that compresses."""
    parts = []
    for i in range(3):
        line = b"member %d, a line of words that a decoder turns out fast: %08d\n"
        data = b"".join(line % (i, n) for n in range(10 * 2**20 // 64))
        parts.append(entry(b"big%d.txt" % i, data[:10 * 2**20]))
    return b"".join(parts) + end_of_archive()


PLAIN = big_archive()


def compressed(kind):
    if kind == "gzip":
        return gzip.compress(PLAIN, compresslevel=1, mtime=0)
    tool = {"zstd": ["zstd", "-q", "-1", "-c"], "xz": ["xz", "-0", "-T1", "-c"]}[kind]
    if shutil.which(tool[0]) is None:
        pytest.skip(f"{tool[0]} is not installed")
    return subprocess.run(tool, input=PLAIN, capture_output=True, check=True).stdout


def damaged(data, at):
    out = bytearray(data)
    for i in range(at, at + 64):
        out[i] ^= 0x5A
    return bytes(out)


# libzstd does not count the bytes it gave out in the call whose frame checksum fails, and
# how many those are depends on the reader's buffers: a frame damaged so that only its
# checksum tells can give a piece more or less with the thread than without.
CHECKSUM_ONLY = pytest.mark.xfail(reason="libzstd's count at a checksum failure", strict=False)


@pytest.mark.parametrize("kind", ["zstd", "gzip", "xz"])
@pytest.mark.parametrize("case", ["whole", "damaged late", "cut late"])
def test_threaded_read_ahead_gives_what_one_thread_gives(tmp_path, kind, case, request):
    if kind == "zstd" and case == "damaged late":
        request.applymarker(CHECKSUM_ONLY)
    stream = compressed(kind)
    data = {"whole": stream, "damaged late": damaged(stream, len(stream) * 4 // 5),
            "cut late": stream[:len(stream) * 5 // 6]}[case]
    (tmp_path / "a").write_bytes(data)
    runs = [run_tar("-xOf", "a", *extra, cwd=tmp_path) for extra in ([], ["--threads=1"])]
    assert (runs[0].rc, runs[0].err) == (runs[1].rc, runs[1].err)
    assert runs[0].out == runs[1].out
    if case == "whole":
        assert runs[0].rc == 0 and len(runs[0].out) == 30 * 2**20
    else:
        assert runs[0].rc != 0 and runs[0].err
