"""--seekable: gzip members, xz blocks and zstd frames (with zstd's seek table) that begin at
entry boundaries, read by this program and by the usual tools, the same for every thread
count, and refused where a compression cannot be cut."""
import gzip
import lzma
import os
import random
import shutil
import struct
import subprocess
import tarfile
import zlib

import pytest

from conftest import run_tar

PIECE = 256 * 1024  # --seekable=256K: a fixture of a few MiB comes in several pieces
MOST = PIECE + PIECE // 4  # a piece ends here inside an entry

WORDS = [b"alpha", b"beta", b"gamma", b"delta", b"header", b"block", b"stream", b"frame",
         b"member", b"entry", b"offset", b"table", b"seek", b"archive", b"static", b"int"]


def text(rng, size):
    """`size` bytes of words: compressible, and different from file to file."""
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choice(WORDS) for _ in range(12)) + b"\n"
    return bytes(out[:size])


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """A directory of some 3 MiB: files of 40 to 200 KiB, one of 700 KiB (cut inside), a
    name long enough for a long-name record, and subdirectories."""
    root = tmp_path_factory.mktemp("seekable")
    rng = random.Random(27)
    top = root / "tree"
    for d in range(3):
        sub = top / f"dir{d}"
        sub.mkdir(parents=True)
        for f in range(6):
            (sub / f"file{f}.txt").write_bytes(text(rng, rng.randint(40, 200) * 1024))
    (top / "large.txt").write_bytes(text(rng, 700 * 1024))
    (top / ("n" * 120 + ".txt")).write_bytes(text(rng, 90 * 1024))
    for p in top.rglob("*"):
        os.utime(p, (1_700_000_000, 1_700_000_000))
    return root


FORMATS = {"gzip": "-z", "xz": "-J", "zstd": "--zstd"}


def create(tree, fmt, *extra, name=None):
    name = name or f"out-{fmt}-{len(extra)}"
    path = tree / name
    r = run_tar("-c", FORMATS[fmt], "-f", str(path), "--sort=name", *extra, "tree", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    return path.read_bytes()


def entry_starts(tar):
    """Offsets of the entries of a decoded tar: each at its first record (long names and
    extended headers belong to the entry they go before)."""
    starts, offset, pending = [], 0, None
    while offset + 512 <= len(tar) and tar[offset:offset + 512] != bytes(512):
        block = tar[offset:offset + 512]
        if pending is None:
            pending = offset
        size = int(block[124:136].strip(b"\0 ") or b"0", 8)
        offset += 512 + (size + 511) // 512 * 512
        if block[156:157] not in (b"L", b"K", b"x", b"g"):
            starts.append(pending)
            pending = None
    return set(starts)


def gzip_members(data):
    """(compressed offset, decoded offset, decoded length) of each gzip member."""
    members, at, out_at = [], 0, 0
    while at < len(data):
        d = zlib.decompressobj(wbits=31)
        out = d.decompress(data[at:])
        assert d.eof
        used = len(data) - at - len(d.unused_data)
        members.append((at, out_at, len(out)))
        at += used
        out_at += len(out)
    return members


def xz_blocks(path):
    """(compressed offset, decoded offset, decoded length) of each block, from xz's index."""
    out = subprocess.run(["xz", "--robot", "-lvv", str(path)], capture_output=True, check=True,
                         text=True).stdout
    return [(int(f[4]), int(f[5]), int(f[7])) for f in
            (line.split("\t") for line in out.splitlines()) if f[0] == "block"]


def zstd_seek_table(data):
    """The frames the seek table lists, (compressed offset, decoded offset, decoded length,
    checksum), after checking the table's frame and footer."""
    magic_at_end, = struct.unpack("<I", data[-4:])
    assert magic_at_end == 0x8F92EAB1
    count, descriptor = struct.unpack("<IB", data[-9:-4])
    assert descriptor == 0x80  # checksums present, reserved bits clear
    table_size = 8 + 12 * count + 9
    table = data[-table_size:]
    magic, frame_size = struct.unpack("<II", table[:8])
    assert (magic, frame_size) == (0x184D2A5E, table_size - 8)
    frames, at, out_at = [], 0, 0
    for i in range(count):
        csize, dsize, checksum = struct.unpack("<III", table[8 + 12 * i:20 + 12 * i])
        frames.append((at, out_at, dsize, checksum, csize))
        at += csize
        out_at += dsize
    assert at == len(data) - table_size  # the frames fill the file up to the table
    return frames


def peer_decode(fmt, path):
    tool = {"gzip": "gzip", "xz": "xz", "zstd": "zstd"}[fmt]
    if shutil.which(tool) is None:
        pytest.skip(f"{tool} is not installed")
    return subprocess.run([tool, "-dc", str(path)], capture_output=True, check=True).stdout


def pieces(fmt, path, data):
    """(decoded offset, decoded length) of each independent piece, each piece also decoded
    alone and checked against the whole."""
    whole = peer_decode(fmt, path)
    found = []
    if fmt == "gzip":
        for at, out_at, length in gzip_members(data):
            found.append((out_at, length))
    elif fmt == "xz":
        for at, out_at, length in xz_blocks(path):
            found.append((out_at, length))
    else:
        for at, out_at, length, checksum, csize in zstd_seek_table(data):
            frame = data[at:at + csize]
            alone = subprocess.run(["zstd", "-dc"], input=frame, capture_output=True,
                                   check=True).stdout
            assert alone == whole[out_at:out_at + length]
            assert frame[-4:] == struct.pack("<I", checksum)  # the frame's own XXH64 half
            found.append((out_at, length))
    assert sum(length for _, length in found) == len(whole)
    return whole, found


@pytest.mark.parametrize("fmt", FORMATS)
def test_pieces_begin_at_entries_and_decode_alone(tree, fmt):
    data = create(tree, fmt, f"--seekable={PIECE // 1024}K")
    path = tree / f"out-{fmt}-1"
    whole, found = pieces(fmt, path, data)
    starts = entry_starts(whole)
    assert len(found) >= 5
    for (out_at, length), (next_at, _) in zip(found, found[1:]):
        # Each piece ends before an entry once it holds PIECE, or at MOST inside one.
        assert (next_at in starts and length >= PIECE) or length == MOST, (out_at, length)
    assert any(length == MOST for _, length in found)  # the large file is cut inside
    if fmt == "xz":
        listed = subprocess.run(["xz", "-l", str(path)], capture_output=True, text=True,
                                check=True).stdout.splitlines()[1].split()
        assert int(listed[1]) == len(found) > 1


@pytest.mark.parametrize("fmt", FORMATS)
def test_read_back_by_this_program_and_peers(tree, fmt):
    create(tree, fmt, "--seekable=256K", name=f"peer-{fmt}")
    path = tree / f"peer-{fmt}"
    plain = tree / "plain.tar"
    r = run_tar("-cf", str(plain), "--sort=name", "tree", cwd=tree)
    assert r.rc == 0
    assert peer_decode(fmt, path) == plain.read_bytes()
    names = run_tar("-tf", str(path)).out
    assert names == run_tar("-tf", str(plain)).out and b"large.txt" in names
    out = tree / f"x-{fmt}"
    out.mkdir()
    assert run_tar("-xf", str(path), "-C", str(out)).rc == 0
    for p in (tree / "tree").rglob("*.txt"):
        assert (out / p.relative_to(tree)).read_bytes() == p.read_bytes()
    peers = {"gzip": ["-xzf"], "xz": ["-xJf"], "zstd": ["--zstd", "-xf"]}[fmt]
    for tool, args in (("tar", peers), ("bsdtar", ["-xf"])):
        if shutil.which(tool) is None:
            continue
        dest = tree / f"{tool}-{fmt}"
        dest.mkdir()
        subprocess.run([tool, *args, str(path), "-C", str(dest)], check=True)
        assert (dest / "tree" / "large.txt").read_bytes() == (tree / "tree/large.txt").read_bytes()
    if fmt != "zstd":
        with tarfile.open(path) as tf:
            with tarfile.open(plain) as pf:
                assert tf.getnames() == pf.getnames()
    if fmt == "gzip":
        assert gzip.decompress(path.read_bytes()) == plain.read_bytes()
        subprocess.run(["gzip", "-t", str(path)], check=True)
    if fmt == "xz":
        assert lzma.decompress(path.read_bytes()) == plain.read_bytes()
    if fmt == "zstd":
        listed = subprocess.run(["zstd", "-l", str(path)], capture_output=True, text=True,
                                check=True).stdout.splitlines()[1].split()
        # zstd counts the seek table's skippable frame among the frames, and as the skip.
        assert int(listed[0]) - 1 == len(zstd_seek_table(path.read_bytes())) > 1
        assert int(listed[1]) == 1


@pytest.mark.parametrize("fmt", FORMATS)
def test_same_bytes_for_every_thread_count(tree, fmt):
    one = create(tree, fmt, "--seekable=256K", "--threads=1", name=f"t1-{fmt}")
    default = create(tree, fmt, "--seekable=256K", name=f"tn-{fmt}")
    assert one == default


@pytest.mark.parametrize("fmt", FORMATS)
def test_at_most_three_percent_larger_than_the_default(tree, fmt):
    # xz at its fastest level: at 6 it takes seconds here (bench/ measures a large tree).
    level = ["--level=1"] if fmt == "xz" else []
    default = create(tree, fmt, *level, name=f"d-{fmt}")
    seekable = create(tree, fmt, *level, "--seekable", name=f"s-{fmt}")
    assert len(seekable) <= len(default) * 1.03
    if fmt == "gzip":
        assert len(gzip_members(seekable)) >= 3  # 1 MiB members of some 3 MiB
    # Without --seekable the output is today's: one stream.
    if fmt == "zstd":
        assert struct.unpack("<I", default[-4:])[0] != 0x8F92EAB1
    if fmt == "gzip":
        assert len(gzip_members(default)) == 1


def test_plain_archive_is_seekable_as_it_is(tree):
    plain = tree / "p1.tar"
    seek = tree / "p2.tar"
    assert run_tar("-cf", str(plain), "tree", cwd=tree).rc == 0
    assert run_tar("-cf", str(seek), "--seekable", "tree", cwd=tree).rc == 0
    assert plain.read_bytes() == seek.read_bytes()
    (tree / "added.txt").write_bytes(b"more\n")
    r = run_tar("-rf", str(seek), "--seekable", "added.txt", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    assert b"added.txt" in run_tar("-tf", str(seek)).out


@pytest.mark.parametrize("args, message", [
    (["-cjf", "a.tar.bz2", "--seekable"], b"not bzip2"),
    (["-cf", "a.tar.lz4", "--lz4", "--seekable"], b"not lz4"),
    (["-cf", "a.tar.lz", "--lzip", "--seekable"], b"not lzip"),
    (["-cf", "a.tar.lzma", "--lzma", "--seekable"], b"not lzma"),
    (["-caf", "a.tar.bz2", "--seekable"], b"not bzip2"),
    (["-cf", "a.tar.gz", "-I", "cat", "--seekable"],
     b"tar: --seekable cannot be made through a compression program\n"),
])
def test_refused_where_the_compression_cannot_be_cut(tmp_path, args, message):
    (tmp_path / "f").write_bytes(b"data\n")
    r = run_tar(*args, "f", cwd=tmp_path)
    assert r.rc != 0 and message in r.err
    if message.startswith(b"not "):
        assert r.err.startswith(b"tar: --seekable needs gzip, xz or zstd compression (or none)")
    assert sorted(os.listdir(tmp_path)) == ["f"]  # nothing created


@pytest.mark.parametrize("args", [
    ["-tf", "a.tar", "--seekable"],  # a create option
    ["-rzf", "a.tgz", "--seekable", "f"],  # compressed archives are not added to
    ["-czf", "a.tgz", "--seekable=1K", "f"],  # below 64 KiB
    ["-czf", "a.tgz", "--seekable=1G", "f"],  # above 256 MiB
])
def test_bad_uses_refused(tmp_path, args):
    (tmp_path / "f").write_bytes(b"data\n")
    r = run_tar(*args, cwd=tmp_path)
    assert r.rc != 0 and r.err
    assert not (tmp_path / "a.tgz").exists()
