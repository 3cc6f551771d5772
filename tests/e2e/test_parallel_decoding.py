"""Compressed streams of several independent blocks decoded side by side: the tree, the
output, the messages and the status are those of one thread, for whole, damaged and cut
streams; the encoder's memory limit changes the threads it takes, never the bytes."""
import bz2
import hashlib
import random
import shutil
import subprocess

import pytest

from conftest import run_tar
from tarblock import end_of_archive, entry

pytestmark = pytest.mark.posix_only("xz is a Linux build's format")


def needs(tool):
    if shutil.which(tool) is None:
        pytest.skip(f"{tool} is not installed")


def plain_archive():
    rng = random.Random(26)
    parts = []
    for i in range(24):
        text = b"".join(b"line %d of file %d, words to compress\n" % (n, i) for n in range(3000))
        parts.append(entry(b"src/f%02d.txt" % i, text + rng.randbytes(20000)))
    return b"".join(parts) + end_of_archive()


PLAIN = plain_archive()


def xz_blocks(data):
    """The stream `xz -T0` writes: blocks of 1 MiB, each decodable alone."""
    needs("xz")
    return subprocess.run(["xz", "-T4", "--block-size=1MiB", "-c"], input=data,
                          capture_output=True, check=True).stdout


def damaged(data, at):
    d = bytearray(data)
    d[at] ^= 0x5A
    return bytes(d)


def tree_of(root):
    return {str(p.relative_to(root)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in sorted(root.rglob("*")) if p.is_file()}


def extract(tmp_path, name, data, threads):
    archive = tmp_path / f"{name}.tar.xz"
    archive.write_bytes(data)
    out = tmp_path / f"{name}-{threads}"
    out.mkdir()
    r = run_tar("xvf", str(archive), f"--threads={threads}", cwd=out)
    return (r.rc, r.out, r.err, tree_of(out))


@pytest.mark.parametrize("case", ["whole", "damaged early", "damaged late", "cut", "cut short"])
def test_multi_block_xz_as_one_thread_decodes_it(tmp_path, case):
    stream = xz_blocks(PLAIN)
    data = {
        "whole": stream,
        "damaged early": damaged(stream, len(stream) // 5),
        "damaged late": damaged(stream, len(stream) * 4 // 5),
        "cut": stream[:len(stream) * 2 // 3],
        "cut short": stream[:200],
    }[case]
    one = extract(tmp_path, "a", data, 1)
    many = extract(tmp_path, "b", data, 8)
    assert many == one
    if case == "whole":
        assert one[0] == 0 and len(one[3]) == 24


def test_xz_memory_limit_changes_threads_not_bytes(tmp_path):
    needs("xz")
    src = tmp_path / "src"
    src.mkdir()
    (src / "data").write_bytes(PLAIN * 4)
    outputs = []
    for extra in ([], ["--memory-limit=max"], ["--memory-limit=64MiB"], ["--threads=1"]):
        name = tmp_path / f"out{len(outputs)}.tar.xz"
        r = run_tar("cJf", str(name), "--level=1", *extra, "src", cwd=tmp_path)
        assert (r.rc, r.err) == (0, b"")
        outputs.append(name.read_bytes())
    assert all(o == outputs[0] for o in outputs)
    subprocess.run(["xz", "-t", str(tmp_path / "out0.tar.xz")], check=True)


def xz_dictionaries(path):
    listing = subprocess.run(["xz", "-lvv", "--robot", str(path)], capture_output=True,
                             check=True, text=True).stdout
    return {word.split("dict=")[1] for word in listing.split() if "dict=" in word}


# A level whose one thread would pass the limit gets a smaller dictionary (as xz does under
# a limit), the same for every thread count; a limit high enough keeps the level's own.
@pytest.mark.parametrize("extra, dictionary", [
    ([], "12MiB"), (["--threads=1"], "12MiB"), (["--memory-limit=100MiB"], "4MiB"),
    (["--memory-limit=max"], "64MiB"), (["--level=6"], "8MiB")])
def test_xz_dictionary_fits_the_memory_limit(tmp_path, extra, dictionary):
    needs("xz")
    src = tmp_path / "src"
    src.mkdir()
    (src / "data").write_bytes(PLAIN[:100000])
    name = tmp_path / "out.tar.xz"
    r = run_tar("cJf", str(name), "--level=9", *extra, "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert xz_dictionaries(name) == {dictionary}
    got = subprocess.run(["xz", "-dc", str(name)], capture_output=True, check=True).stdout
    assert run_tar("xf", "-", "-O", input=got, cwd=tmp_path).out == PLAIN[:100000]


@pytest.mark.parametrize("value", ["", "12Q", "K", "99999999999999999999", "-1"])
def test_memory_limit_values_refused(tmp_path, value):
    r = run_tar("cJf", str(tmp_path / "a.tar.xz"), f"--memory-limit={value}", ".", cwd=tmp_path)
    assert r.rc == 1
    assert r.err.startswith(b'tar: invalid value in "--memory-limit=')


def test_bzip2_pieces_compressed_in_parallel_read_by_every_reader(tmp_path):
    needs("bzip2")
    src = tmp_path / "src"
    src.mkdir()
    (src / "data").write_bytes(PLAIN * 3)  # several pieces of 900 kB
    made = []
    for threads in (1, 2, 8):
        name = tmp_path / f"t{threads}.tar.bz2"
        r = run_tar("cjf", str(name), f"--threads={threads}", "src", cwd=tmp_path)
        assert (r.rc, r.err) == (0, b"")
        made.append(name.read_bytes())
    assert made[0] == made[1] == made[2]
    plain = subprocess.run(["bzip2", "-dc", str(tmp_path / "t1.tar.bz2")], capture_output=True,
                           check=True).stdout
    assert bz2.decompress(made[0]) == plain
    listing = subprocess.run(["tar", "tjf", str(tmp_path / "t1.tar.bz2")], capture_output=True,
                             check=True).stdout
    assert listing.split() == [b"src/", b"src/data"] or listing.split() == [b"src", b"src/data"]


# ---- bzip2: blocks found by their magics, decoded side by side -------------------------

# The parallel bzip2 decoder is chosen for inputs of 1 MiB and more; the tests lower that so
# that small streams (quick to make and compare) take it too.
PARALLEL_ANY_SIZE = {"TAR_TEST_PARALLEL_MIN": "0"}


def bzip2_streams(tmp_path):
    """Streams of PLAIN as bzip2 -1/-9, lbzip2, pbzip2 and this program write them, and
    streams one after another."""
    streams = {"bzip2 -1": bz2.compress(PLAIN, 1), "bzip2 -9": bz2.compress(PLAIN, 9),
               "joined": bz2.compress(PLAIN[:300000], 2) + bz2.compress(b"", 9)
               + bz2.compress(PLAIN[300000:], 1)}
    for tool in ("lbzip2", "pbzip2"):
        if shutil.which(tool):
            streams[tool] = subprocess.run([tool, "-1", "-c"], input=PLAIN, capture_output=True,
                                           check=True).stdout
    src = tmp_path / "src"
    src.mkdir()
    (src / "data").write_bytes(PLAIN)
    made = tmp_path / "ours.tar.bz2"
    r = run_tar("cjf", str(made), "--level=1", "--threads=4", "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    streams["ours"] = made.read_bytes()
    return streams


def as_one_thread(tmp_path, name, data, tree=False):
    """`xOf` (and `xvf` when `tree`) of `data` with threads and with one: the same output,
    messages, tree and status."""
    archive = tmp_path / f"{name}.tar.bz2"
    archive.write_bytes(data)
    results = []
    for threads in (1, 6):
        r = run_tar("xOf", str(archive), f"--threads={threads}", env=PARALLEL_ANY_SIZE)
        results.append((r.rc, hashlib.sha256(r.out).hexdigest(), r.err))
        if tree:
            out = tmp_path / f"{name}-{threads}"
            out.mkdir()
            x = run_tar("xvf", str(archive), f"--threads={threads}", cwd=out,
                        env=PARALLEL_ANY_SIZE)
            results[-1] += (x.rc, x.out, x.err, tree_of(out))
    assert results[1] == results[0], name
    return results[0]


def test_bzip2_blocks_in_parallel_as_one_thread_decodes_them(tmp_path):
    needs("bzip2")
    rng = random.Random(9)
    for label, stream in bzip2_streams(tmp_path).items():
        whole = as_one_thread(tmp_path, label.replace(" ", ""), stream, tree=True)
        assert whole[0] == 0 and whole[2] == b"", label
        for case, at in (("cut", len(stream) // 3), ("cut", len(stream) - 3),
                         ("damaged", len(stream) // 2), ("damaged", rng.randrange(4, len(stream)))):
            data = stream[:at] if case == "cut" else damaged(stream, at)
            result = as_one_thread(tmp_path, f"{label.replace(' ', '')}-{case}{at}", data)
            assert result[0] != 0 or result[2] != b"", (label, case, at)


def test_bzip2_concatenated_archives_from_a_pipe(tmp_path):
    """Standard input (of no known size) takes the parallel decoder too."""
    needs("bzip2")
    data = bz2.compress(PLAIN, 1) + bz2.compress(PLAIN, 3)
    one = run_tar("tvf", "-", "--threads=1", input=data)
    many = run_tar("tvf", "-", "--threads=6", input=data)
    assert (many.rc, many.out, many.err) == (one.rc, one.out, one.err)
    assert one.rc == 0 and one.out.count(b"\n") == 24


# ---- zstd: frames one after another, decoded side by side ------------------------------

def zstd_streams():
    needs("zstd")

    def z(data, *args):
        return subprocess.run(["zstd", "-q", "-c", *args], input=data, capture_output=True,
                              check=True).stdout

    skippable = b"\x50\x2a\x4d\x18" + (5).to_bytes(4, "little") + b"hello"
    streams = {"parts": b"".join(z(PLAIN[i:i + 300000]) for i in range(0, len(PLAIN), 300000)),
               "skippable": z(PLAIN[:500000]) + skippable + z(PLAIN[500000:], "--no-check"),
               "one frame": z(PLAIN)}
    if shutil.which("pzstd"):
        streams["pzstd"] = subprocess.run(["pzstd", "-q", "-p", "4", "-c"], input=PLAIN,
                                          capture_output=True, check=True).stdout
    return streams


def zstd_run(tmp_path, name, data, threads):
    archive = tmp_path / f"{name}.tar.zst"
    archive.write_bytes(data)
    r = run_tar("xOf", str(archive), f"--threads={threads}", env=PARALLEL_ANY_SIZE)
    return r.rc, hashlib.sha256(r.out).hexdigest(), r.err


def test_zstd_frames_in_parallel_as_the_read_ahead_decodes_them(tmp_path):
    """Against --threads=2 (one decoder in the read-ahead thread): what libzstd gives out
    before damage depends on the buffers it writes to, which the read-ahead thread's are."""
    rng = random.Random(11)
    for label, stream in zstd_streams().items():
        name = label.replace(" ", "")
        whole = zstd_run(tmp_path, name, stream, 8)
        assert whole == zstd_run(tmp_path, name, stream, 1), label
        assert whole[0] == 0 and whole[2] == b"", label
        for case in ("cut", "damaged", "trailing"):
            at = rng.randrange(4, len(stream))
            data = {"cut": stream[:at], "damaged": damaged(stream, at),
                    "trailing": stream + b"\x28\xb5\x2f\xfd garbage"}[case]
            assert zstd_run(tmp_path, name, data, 8) == zstd_run(tmp_path, name, data, 2), \
                (label, case, at)
