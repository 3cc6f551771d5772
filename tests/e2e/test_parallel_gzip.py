"""One gzip member inflated by several threads: the tree, the output, the messages and the
status are those of one thread, for whole, damaged and cut streams, from every gzip writer.

The threaded inflater is off by default; TAR_PARALLEL_GZIP_PIECE (a hidden setting for
tests and measurements) turns it on with pieces of 64 KiB, so that these small archives are
cut into many. It runs where the run has at least three processors; elsewhere both runs
take one thread."""
import gzip
import hashlib
import random
import shutil
import subprocess
import zlib

import pytest

from conftest import run_tar
from tarblock import end_of_archive, entry

SMALL_PIECES = {"TAR_PARALLEL_GZIP_PIECE": "65536"}


def plain_archive():
    rng = random.Random(61)
    parts = []
    for i in range(12):
        text = b"".join(b"line %d of file %d, %d words\n" % (n, i, rng.randrange(99))
                        for n in range(4000))
        parts.append(entry(b"src/t%02d.txt" % i, text))
    parts.append(entry(b"src/noise.bin", rng.randbytes(400000)))  # stored blocks
    parts.append(entry(b"src/zeros.bin", bytes(300000)))
    return b"".join(parts) + end_of_archive()


PLAIN = plain_archive()


def tool(*command, data=PLAIN):
    if shutil.which(command[0]) is None:
        pytest.skip(f"{command[0]} is not installed")
    return subprocess.run(command, input=data, capture_output=True, check=True).stdout


def gzip_level(level, data=PLAIN):
    return gzip.compress(data, compresslevel=level, mtime=0)


def flipped(data, at):
    d = bytearray(data)
    d[at] ^= 0x5A
    return bytes(d)


def stream(case):
    g6 = gzip_level(6)
    half = len(PLAIN) // 2
    return {
        "gzip -1": lambda: tool("gzip", "-1", "-c"),
        "gzip -9": lambda: tool("gzip", "-9", "-c"),
        "pigz": lambda: tool("pigz", "-6", "-c"),
        "python level 6": lambda: g6,
        "two members": lambda: gzip_level(6, PLAIN[:half]) + gzip_level(1, PLAIN[half:]),
        "trailing garbage": lambda: g6 + b"garbage after the member",
        "trailing zeros": lambda: g6 + bytes(1000),
        "cut early": lambda: g6[:len(g6) // 3],
        "cut late": lambda: g6[:len(g6) * 5 // 6],
        "cut in trailer": lambda: g6[:-3],
        "flipped middle": lambda: flipped(g6, len(g6) // 2),
        "flipped early": lambda: flipped(g6, len(g6) // 7),
        "bad crc": lambda: flipped(g6, len(g6) - 6),
        "bad size": lambda: flipped(g6, len(g6) - 2),
    }[case]()


def tree_of(root):
    return {str(p.relative_to(root)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in sorted(root.rglob("*")) if p.is_file()}


def run(tmp_path, name, data, mode, threads, pieces=SMALL_PIECES):
    archive = tmp_path / f"{name}.tar.gz"
    archive.write_bytes(data)
    out = tmp_path / f"{name}-{threads}"
    out.mkdir()
    r = run_tar(mode, str(archive), f"--threads={threads}", cwd=out, env=pieces)
    return (r.rc, hashlib.sha256(r.out).hexdigest(), r.err, tree_of(out))


CASES = ["gzip -1", "gzip -9", "pigz", "python level 6", "two members", "trailing garbage",
         "trailing zeros", "cut early", "cut late", "cut in trailer", "flipped middle",
         "flipped early", "bad crc", "bad size"]


@pytest.mark.parametrize("mode", ["xvf", "xOf", "tf"])
@pytest.mark.parametrize("case", CASES)
def test_threads_inflate_as_one_thread_does(tmp_path, case, mode):
    data = stream(case)
    one = run(tmp_path, "a", data, mode, 1)
    many = run(tmp_path, "b", data, mode, 8)
    assert many == one
    whole = case in ("gzip -1", "gzip -9", "pigz", "python level 6", "two members",
                     "trailing garbage", "trailing zeros")
    assert (one[0] == 0) == whole
    if whole and mode == "xvf":
        assert len(one[3]) == 14


def test_bad_check_value_is_named(tmp_path):
    data = stream("bad crc")
    for threads in (1, 8):
        r = run(tmp_path, f"c{threads}", data, "xf", threads)
        assert r[0] != 0
        assert b"gzip: the data's CRC does not match (damaged archive)\n" in r[2]
    assert zlib.crc32(PLAIN) != 0


# Pieces large enough that ISA-L decodes most of each once its window is known (the first
# piece, and the others where the window symbols vanish), this program's decoder the rest.
@pytest.mark.parametrize("case", CASES)
def test_library_taking_over_changes_nothing(tmp_path, case):
    data = stream(case)
    pieces = {"TAR_PARALLEL_GZIP_PIECE": "262144"}
    assert run(tmp_path, "b", data, "xOf", 8, pieces) == run(tmp_path, "a", data, "xOf", 1)
