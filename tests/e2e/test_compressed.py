"""Compressed archives: gzip and zlib wrappers, several members, damaged and truncated input."""
import bz2
import gzip
import io
import lzma
import os
import random
import shutil
import subprocess
import tarfile
import zlib

import pytest

from tarblock import end_of_archive, entry, header

RANDOM = random.Random(11)
BIG = RANDOM.randbytes(70000)  # incompressible: many refills of the holding area
TEXT = b"".join(b"line %d of a compressible file\n" % i for i in range(3000))


def build_tar(members):
    """A GNU-format tar of (name, data or None for a directory), padded to 10240 bytes."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as tf:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.mtime = 1142328413
            info.uname = info.gname = "user"
            if data is None:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tf.addfile(info)
            else:
                info.size = len(data)
                info.mode = 0o644
                tf.addfile(info, io.BytesIO(data))
    return buf.getvalue()


MEMBERS = [("dir/", None), ("dir/text.txt", TEXT), ("dir/big.bin", BIG), ("empty", b""),
           ("dir/sub/", None), ("dir/sub/" + "n" * 120, b"long name\n")]
TAR = build_tar(MEMBERS)


def gz(data):
    return gzip.compress(data, mtime=0)


def two_members(data, cut=30001):
    return gz(data[:cut]) + gz(data[cut:])


def sync_flushed(data):
    """A zlib-wrapped stream of `data` that stops after a sync flush: no last block, no
    check value, and every byte of `data` can be inflated from it."""
    c = zlib.compressobj()
    return c.compress(data) + c.flush(zlib.Z_SYNC_FLUSH)


WRAPPERS = {
    "gzip": gz,
    "zlib": zlib.compress,
    "two-gzip-members": two_members,
    "gzip-level-1": lambda d: gzip.compress(d, compresslevel=1, mtime=0),
}
# Every way of asking for decompression; {a} is the archive.
SELECTORS = {
    "z": ["t{v}zf", "{a}"],
    "j": ["t{v}jf", "{a}"],
    "I": ["t{v}If", "{a}"],
    "program": ["t{v}f", "{a}", "--use-compress-program", "gzip"],
    "program=": ["t{v}f", "{a}", "--use-compress-program=gzip"],
}


def args_for(selector, archive, command="t", verbose="v"):
    args = [a.format(a=archive, v=verbose) for a in SELECTORS[selector]]
    args[0] = command + args[0][1:]
    return args


def tree(root):
    """Every file and directory under `root`, with the contents of files."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for d in dirnames:
            found[os.path.relpath(os.path.join(dirpath, d), root) + "/"] = None
        for f in filenames:
            path = os.path.join(dirpath, f)
            with open(path, "rb") as fh:
                found[os.path.relpath(path, root)] = fh.read()
    return found


@pytest.fixture
def plain(tmp_path, tar):
    """The plain archive, its long listing, and the tree it extracts to."""
    path = tmp_path / "plain.tar"
    path.write_bytes(TAR)
    listing = tar("tvf", str(path))
    assert (listing.rc, listing.err) == (0, b"")
    out = tmp_path / "plain-out"
    out.mkdir()
    assert tar("xf", str(path), cwd=out).rc == 0
    return listing.out, tree(out)


@pytest.mark.parametrize("selector", SELECTORS)
@pytest.mark.parametrize("wrapper", WRAPPERS)
def test_lists_and_extracts_as_the_plain_archive(tar, tmp_path, plain, wrapper, selector):
    listing, files = plain
    archive = tmp_path / "a.tar.x"
    archive.write_bytes(WRAPPERS[wrapper](TAR))
    r = tar(*args_for(selector, archive))
    assert (r.rc, r.out, r.err) == (0, listing, b"")
    out = tmp_path / "out"
    out.mkdir()
    r = tar(*args_for(selector, archive, command="x", verbose=""), cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert tree(out) == files


PLAIN = "tar -C src --format=gnu -cf - dir empty"
# name: (tool needed, shell command run in the test directory that writes the archive `name`)
REAL_COMPRESSORS = {
    "gnu-tar-z": ("tar", "tar -C src -czf gnu-tar-z dir empty"),
    "bsdtar-z": ("bsdtar", "bsdtar -C src --format=ustar -czf bsdtar-z dir empty"),
    "gzip-9": ("gzip", f"{PLAIN} | gzip -9 > gzip-9"),
    "gzip-1": ("gzip", f"{PLAIN} | gzip -1 > gzip-1"),
    "busybox-gzip": ("busybox", f"{PLAIN} | busybox gzip -c > busybox-gzip"),
    "pigz": ("pigz", f"{PLAIN} | pigz -c > pigz"),
    "gzip-members": ("gzip", f"({PLAIN} | head -c 20000 | gzip; {PLAIN} | tail -c +20001 | gzip -1)"
                             " > gzip-members"),
}


@pytest.mark.parametrize("name", REAL_COMPRESSORS)
def test_archives_of_real_compressors(tar, tmp_path, name):
    tool, command = REAL_COMPRESSORS[name]
    if shutil.which(tool) is None:
        pytest.skip(f"{tool} is not installed")
    src = tmp_path / "src"
    (src / "dir" / "sub").mkdir(parents=True)
    (src / "dir" / "text.txt").write_bytes(TEXT)
    (src / "dir" / "big.bin").write_bytes(BIG)
    (src / "empty").write_bytes(b"")
    (src / "dir" / "sub" / "file").write_bytes(b"x" * 513)
    subprocess.run(command, shell=True, check=True, timeout=120, cwd=tmp_path)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xzf", str(tmp_path / name), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert tree(out) == tree(src)


def packed(fmt, data):
    """`data` compressed in `fmt` by Python's modules or the format's own tool."""
    if fmt == "none":
        return data
    if fmt == "gzip":
        return gz(data)
    if fmt == "zlib":
        return zlib.compress(data)
    if fmt == "bzip2":
        return bz2.compress(data)
    if fmt == "xz":
        return lzma.compress(data)
    tool = shutil.which(fmt)
    if tool is None:
        pytest.skip(f"{fmt} is not installed")
    return subprocess.run([tool, "-c"], input=data, capture_output=True, check=True).stdout


@pytest.mark.parametrize("fmt", ["none", "gzip", "zlib", "bzip2", "xz", "zstd"])
@pytest.mark.parametrize("letters", ["tf", "tzf", "tjf", "tJf"])
def test_the_first_bytes_choose_the_decoder_whatever_the_letter(tar, tmp_path, fmt, letters):
    path = tmp_path / "a.tar.x"
    path.write_bytes(packed(fmt, TAR))
    r = tar(letters, str(path))
    assert (r.rc, r.out, r.err) == (0, NAMES, b"")


def test_archive_under_512_compressed_bytes(tar, tmp_path):
    data = entry(b"a.txt", b"hello\n") + entry(b"b.txt", b"world\n") + b"\0" * 9216
    path = tmp_path / "small.tar.gz"
    path.write_bytes(gz(data))
    assert path.stat().st_size < 512
    r = tar("tzf", str(path))
    assert (r.rc, r.out, r.err) == (0, b"a.txt\nb.txt\n", b"")


@pytest.mark.parametrize("ending", [end_of_archive() + b"\0" * 8192, end_of_archive(), b""],
                         ids=["padded", "end-blocks", "no-end-blocks"])
def test_entry_in_the_last_compressed_bytes(tar, tmp_path, ending):
    last = RANDOM.randbytes(400)
    data = b"".join(entry(b"f%d" % i, TEXT[:2000]) for i in range(20)) + entry(b"last", last)
    path = tmp_path / "a.tar.gz"
    path.write_bytes(gz(data + ending))
    r = tar("xzvf", str(path), cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert r.out.endswith(b"f19\nlast\n")
    assert (tmp_path / "last").read_bytes() == last


END = b"unexpected end of compressed input\n"
# A member whose trailer (CRC-32, size) does not match its data.
CRC_MISMATCH = b"gzip: the data's CRC does not match (damaged archive)\n"
# Where each member's header and data start in TAR.
AT = {m.name: (m.offset, m.offset_data) for m in tarfile.open(fileobj=io.BytesIO(TAR))}
NAMES = b"dir/\ndir/text.txt\ndir/big.bin\nempty\ndir/sub/\ndir/sub/" + b"n" * 120 + b"\n"
GZ = gz(TAR)


def damaged(data, offset, mask=0x01):
    out = bytearray(data)
    out[offset] ^= mask
    return bytes(out)


@pytest.mark.parametrize("data,out,err", [
    # Cut inside a header block, inside entry data, and at a block boundary between entries.
    # (The stream is cut too: that is said first.)
    (sync_flushed(TAR[:AT["dir/big.bin"][0] + 100]), b"dir/\ndir/text.txt\n",
     END + b"unexpected end of tar file\n"),
    (sync_flushed(TAR[:AT["dir/big.bin"][1] + 512 * 3]), b"dir/\ndir/text.txt\ndir/big.bin\n",
     END + b"short read: dir/big.bin\n"),
    (sync_flushed(TAR[:AT["empty"][0]]), b"dir/\ndir/text.txt\ndir/big.bin\n", END),
    # Everything but (part of) the check value.
    (GZ[:-8], NAMES, END),
    (GZ[:-1], NAMES, END),
    (zlib.compress(TAR)[:-2], NAMES, END),
    (GZ[:10], b"", END),
    # A damaged check value or length, and damage inside the compressed data.
    (damaged(GZ, len(GZ) - 8), NAMES, CRC_MISMATCH),
    (damaged(GZ, len(GZ) - 1), NAMES, CRC_MISMATCH),
    (damaged(zlib.compress(TAR), len(zlib.compress(TAR)) - 1), NAMES, b"inflate error -3\n"),
    (two_members(TAR)[:-3], NAMES, END),
    (gz(TAR) + damaged(gz(TAR), 40), NAMES, b"inflate error -3\n"),
], ids=["cut-in-header", "cut-in-data", "cut-at-entry-boundary", "no-trailer", "last-byte-cut",
        "zlib-no-adler", "gzip-header-only", "bad-crc", "bad-length", "bad-adler",
        "second-member-cut", "second-archive-damaged"])
def test_damaged_and_truncated_input_fails(tar, tmp_path, data, out, err):
    path = tmp_path / "bad.tar.gz"
    path.write_bytes(data)
    r = tar("tzf", str(path))
    assert (r.rc, r.out, r.err) == (1, out, err)


def test_damage_inside_the_data(tar, tmp_path):
    path = tmp_path / "bad.tar.gz"
    path.write_bytes(damaged(GZ, len(GZ) // 2, 0xFF))
    r = tar("tzf", str(path))
    assert r.rc == 1
    # The blocks still decode, to other bytes: the CRC finds it.
    assert r.err.startswith(CRC_MISMATCH)


@pytest.mark.parametrize("after", [b"garbage after the stream", b"\0" * 5000, b"\x1f", b"x"],
                         ids=["text", "zeros", "half-a-magic", "one-byte"])
@pytest.mark.parametrize("wrapper", ["gzip", "zlib"])
def test_bytes_after_the_last_member_are_ignored(tar, tmp_path, wrapper, after):
    path = tmp_path / "a.tar.gz"
    path.write_bytes(WRAPPERS[wrapper](TAR) + after)
    r = tar("tzf", str(path))
    assert (r.rc, r.out, r.err) == (0, NAMES, b"")


def test_concatenated_archives_read_to_the_first_end(tar, tmp_path):
    other = build_tar([("other.txt", b"other\n")])
    path = tmp_path / "ab.tar.gz"
    path.write_bytes(gz(TAR) + gz(other))
    r = tar("tzf", str(path))
    assert (r.rc, r.out, r.err) == (0, NAMES, b"")


def test_members_split_inside_a_header(tar, tmp_path):
    # Every cut lands inside a block; the read loop sees one stream.
    data = b"".join(gz(TAR[i:i + 700]) for i in range(0, len(TAR), 700))
    path = tmp_path / "many.tar.gz"
    path.write_bytes(data)
    r = tar("tzf", str(path))
    assert (r.rc, r.out, r.err) == (0, NAMES, b"")


def test_preset_dictionary_ends_the_read(tar, tmp_path):
    c = zlib.compressobj(zdict=b"dictionary")
    path = tmp_path / "dict.tar.z"
    path.write_bytes(c.compress(TAR) + c.flush())
    r = tar("tzf", str(path), timeout=30)
    assert (r.rc, r.out, r.err) == (1, b"", b"inflate error 2\nunexpected end of tar file\n")


def test_pre_posix_header_inside_compressed_input(tar, tmp_path):
    data = header(name=b"old", magic=b"\0" * 8) + end_of_archive()
    path = tmp_path / "old.tar.gz"
    path.write_bytes(gz(data))
    r = tar("tzf", str(path))
    assert (r.rc, r.out, r.err) == (0, b"old\n", b"tar: warning: pre-POSIX tar file!\n")


def many_small_files(count=1500):
    """A gzipped tar of many small text files: damage anywhere lands in some entry."""
    rng = random.Random(5)
    words = [b"alpha", b"beta", b"gamma", b"delta"]
    members = []
    for i in range(count):
        body = b" ".join(rng.choice(words) + b"%d" % rng.randrange(999)
                         for _ in range(rng.randrange(10, 400)))
        members.append(("d%d/f%04d" % (i % 5, i), body + b"\n"))
    return gz(build_tar(members))


def _tree(root):
    return sorted((str(p.relative_to(root)), p.read_bytes()) for p in root.rglob("*")
                  if p.is_file())


@pytest.fixture(scope="module")
def small_files_gz():
    return many_small_files()


# Where 64 bytes of damage once gave other output with one thread than with two or eight.
@pytest.mark.parametrize("at,pattern", [(29113, "zeros"), (96909, "zeros"), (596406, "zeros"),
                                        (300000, "random"), (450000, "flipped")])
def test_damage_gives_the_same_result_whatever_the_threads(tar, tmp_path, small_files_gz, at,
                                                           pattern):
    # The output kept before damage, and so the messages, the status and the tree, are the
    # input's alone, not the sizes of the reads of one thread or of the read-ahead; and where
    # the inflater finds the damage, it is the archive's own data, never bytes decoded past it.
    good = small_files_gz
    if pattern == "zeros":
        patch = bytes(64)
    elif pattern == "random":
        patch = random.Random(at).randbytes(64)
    else:
        patch = bytes(b ^ (1 << (i % 8)) for i, b in enumerate(good[at:at + 64]))
    path = tmp_path / "bad.tgz"
    path.write_bytes(good[:at] + patch + good[at + 64:])
    (tmp_path / "good.tgz").write_bytes(good)
    whole = tar("-xOf", str(tmp_path / "good.tgz")).out
    seen = set()
    for threads in (1, 2, 8):
        target = tmp_path / ("x%d" % threads)
        target.mkdir()
        x = tar("--threads=%d" % threads, "-xf", str(path), "-C", str(target))
        stream = tar("--threads=%d" % threads, "-xOf", str(path))
        listing = tar("--threads=%d" % threads, "-tf", str(path))
        assert x.rc == stream.rc == listing.rc == 1
        if b"inflate error" in stream.err:
            assert whole.startswith(stream.out)
        seen.add((x.err, tuple(_tree(target)), stream.out, stream.err, listing.out,
                  listing.err))
    assert len(seen) == 1
