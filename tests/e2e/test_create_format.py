"""Byte-level checks of the archives we write: every header field, long records, data, fills."""
import grp
import os
import pwd
import shutil
import stat
import subprocess

import pytest

from tarblock import base256, data_blocks, header

MTIME = 1142328413
UID, GID = 1234, 5678


def own(path, mode, uid=UID, gid=GID, mtime=MTIME):
    """Gives `path` fixed attributes (not following a symbolic link)."""
    os.chown(path, uid, gid, follow_symlinks=False)  # before chmod: chown clears set-id bits
    if not os.path.islink(path):
        os.chmod(path, mode)
    os.utime(path, (mtime, mtime), follow_symlinks=False)


def make_file(path, data=b"", mode=0o644, **attrs):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    own(path, mode, **attrs)
    return path


def user_name(uid):
    """The name the system gives user `uid` (bytes), or b"" when it has none."""
    try:
        return pwd.getpwuid(uid).pw_name.encode()
    except KeyError:
        return b""


def group_name(gid):
    try:
        return grp.getgrgid(gid).gr_name.encode()
    except KeyError:
        return b""


def head(name, uid=UID, gid=GID, mtime=MTIME, **fields):
    """The header we expect for an entry with the fixed attributes: the user and group
    names of the ids, as the system knows them."""
    name = name if isinstance(name, bytes) else name.encode()
    if isinstance(uid, int):
        fields.setdefault("uname", user_name(uid))
        fields.setdefault("gname", group_name(gid))
    return header(name=name, uid=uid, gid=gid, mtime=mtime, **fields)


def record(text, typeflag, mode, **fields):
    """A long-name ('L') or long-link ('K') record going before an entry."""
    text = text if isinstance(text, bytes) else text.encode()
    return header(name=b"././@LongLink", typeflag=typeflag, size=len(text), mode=mode,
                  uid=UID, gid=GID, mtime=MTIME, devmajor=0, devminor=0) + data_blocks(text)


def finished(body):
    """`body`, two zero blocks, and zeros up to the next multiple of 10240 bytes."""
    end = body + b"\0" * 1024
    return end + b"\0" * (-len(end) % 10240)


@pytest.fixture
def create(tar, tmp_path):
    """Archives `operands` from tmp_path into a.tar; returns the archive's bytes."""
    def run(*operands):
        r = tar("cf", "a.tar", *operands, cwd=tmp_path)
        assert (r.rc, r.out, r.err) == (0, b"", b"")
        return (tmp_path / "a.tar").read_bytes()
    return run


def test_nothing_to_archive_is_refused_and_creates_nothing(tar, tmp_path):
    r = tar("cf", "a.tar", cwd=tmp_path)
    assert (r.rc, r.out) == (1, b"")
    assert r.err == b"tar: nothing to archive (no FILE and no -T list)\n"
    assert not (tmp_path / "a.tar").exists()


def test_everything_excluded_gives_one_zero_record(create):
    assert create("--exclude=a.tar", "a.tar") == b"\0" * 10240


@pytest.mark.parametrize("size", [0, 1, 511, 512, 513, 9216, 9728])
def test_regular_file_data_and_fills(create, tmp_path, size):
    # 9216 bytes end 512 bytes before a record boundary (the second zero block starts a
    # new record); 9728 end on it (both zero blocks start one).
    data = bytes(i % 251 for i in range(size))
    make_file(tmp_path / "f", data)
    got = create("f")
    assert got == finished(head("f", size=size) + data_blocks(data))
    assert len(got) == {9216: 20480, 9728: 20480}.get(size, len(got))


@pytest.mark.parametrize("mode,field", [(0o644, b"0000644\0"), (0o4755, b"0004755\0"),
                                        (0o7777, b"0007777\0"), (0, b"0000000\0")])
def test_mode_of_a_regular_file_has_no_type_bits(create, tmp_path, mode, field):
    make_file(tmp_path / "f", b"x", mode=mode)
    block = create("f")[:512]
    assert block[100:108] == field
    assert block == head("f", mode=mode, size=1)


def test_every_header_field_and_checksum(create, tmp_path):
    # A name byte 0xE9 counts 233 in the checksum (bytes are unsigned).
    make_file(tmp_path / "caf\xe9".encode("latin-1").decode("utf-8", "surrogateescape"),
              b"hello\n", mode=0o640)
    block = create(b"caf\xe9".decode("utf-8", "surrogateescape"))[:512]
    assert block == head(b"caf\xe9", mode=0o640, size=6)
    assert block[257:265] == b"ustar  \0"
    assert block[148:156] == b"%06o\0 " % (sum(block[:148]) + 8 * 32 + sum(block[156:]))
    assert block[265:297] == user_name(UID).ljust(32, b"\0")
    assert block[329:345] == b"\0" * 16


def test_numbers_beyond_octal_use_base_256(create, tmp_path):
    big_uid, big_gid = 3000000, 2097152  # 2097151 is the largest 7-digit octal number
    make_file(tmp_path / "f", b"", uid=big_uid, gid=big_gid, mtime=-1)
    block = create("f")[:512]
    assert block == head("f", uid=base256(big_uid, 8), gid=base256(big_gid, 8),
                         mtime=base256(-1, 12), uname=user_name(big_uid),
                         gname=group_name(big_gid))
    assert block[108:116] == b"\x80" + (3000000).to_bytes(7, "big")
    assert block[136:148] == b"\xff" * 12


def test_largest_octal_uid_stays_octal(create, tmp_path):
    make_file(tmp_path / "f", uid=2097151, gid=0)
    block = create("f")[:512]
    assert block[108:124] == b"7777777\0" + b"0000000\0"


@pytest.mark.parametrize("length", [99, 100])
def test_name_that_fits_has_no_record(create, tmp_path, length):
    name = "n" * length
    make_file(tmp_path / name, b"")
    assert create(name) == finished(head(name))


@pytest.mark.parametrize("length", [101, 511, 512, 513])
def test_long_name_record(create, tmp_path, length):
    # A path of `length` bytes: directories of 100 bytes and a last name of the rest.
    parts, left = [], length
    while left > 100:
        parts.append("d" * 99)
        left -= 100
    parts.append("f" * left)
    name = "/".join(parts)
    assert len(name) == length
    make_file(tmp_path / name, b"data")
    got = create(name)
    expected = (record(name, b"L", 0o644) + head(name, size=4, devmajor=0, devminor=0)
                + data_blocks(b"data"))
    assert got == finished(expected)
    assert got[124:136] == b"%011o\0" % length
    if length == 512:  # the text fills its one block exactly; the header follows at once
        assert got[1024:1024 + 100] == name[:100].encode()


# The mode field is the mode word with the regular-file bit 0x8000 cleared: a symbolic link
# (0xA1FF) is written as 0020777.
LINK_MODE = 0o020777


def test_symbolic_link_with_short_and_long_target(create, tmp_path):
    os.symlink("target", tmp_path / "s")
    os.symlink("t" * 300, tmp_path / "l")
    for link in ("s", "l"):
        own(tmp_path / link, 0)
    got = create("s", "l")
    expected = (head("s", mode=LINK_MODE, typeflag=b"2", linkname=b"target")
                + record("t" * 300, b"K", LINK_MODE)
                + head("l", mode=LINK_MODE, typeflag=b"2", linkname=b"t" * 100,
                       devmajor=0, devminor=0))
    assert got == finished(expected)


def test_long_name_and_long_target_give_both_records_in_order(create, tmp_path):
    name, target = "n" * 150, "t" * 200
    os.symlink(target, tmp_path / name)
    own(tmp_path / name, 0)
    expected = (record(name, b"L", LINK_MODE) + record(target, b"K", LINK_MODE)
                + head(name, mode=LINK_MODE, typeflag=b"2", linkname=target[:100].encode(),
                       devmajor=0, devminor=0))
    assert create(name) == finished(expected)


def test_hard_link_carries_size_and_no_data(create, tmp_path):
    make_file(tmp_path / "f", b"hello")
    os.link(tmp_path / "f", tmp_path / "g")
    make_file(tmp_path / "after", b"x")
    expected = (head("f", size=5) + data_blocks(b"hello")
                + head("g", typeflag=b"1", linkname=b"f", size=5)
                + head("after", size=1) + data_blocks(b"x"))
    assert create("f", "g", "after") == finished(expected)


def test_hard_link_to_a_long_name_carries_the_whole_name(create, tmp_path):
    # The earlier name travels in a long-link record: cut to 100 bytes it would name
    # nothing that exists.
    first = "d" * 90 + "/" + "f" * 60
    make_file(tmp_path / first, b"hello")
    os.link(tmp_path / first, tmp_path / "g")
    expected = (record(first, b"L", 0o644) + head(first, size=5, devmajor=0, devminor=0)
                + data_blocks(b"hello")
                + record(first, b"K", 0o644)
                + head("g", typeflag=b"1", linkname=first[:100].encode(), size=5,
                       devmajor=0, devminor=0))
    assert create(first, "g") == finished(expected)


@pytest.mark.parametrize("kind,major,minor,typeflag,devmajor,devminor", [
    ("chr", 1, 3, b"3", b"1\0", b"3\0"),
    ("blk", 7, 0, b"4", b"7\0", b"0\0"),
    ("chr", 0, 0, b"3", b"0\0", b"0\0"),
    # Numbers above 255 are kept whole.
    ("blk", 259, 300000, b"4", b"403\0", b"1111740\0"),
])
def test_device_numbers(create, tmp_path, kind, major, minor, typeflag, devmajor, devminor):
    import stat
    system_bits = stat.S_IFCHR if kind == "chr" else stat.S_IFBLK
    os.mknod(tmp_path / "dev", system_bits | 0o640, os.makedev(major, minor))
    own(tmp_path / "dev", 0o640)
    # The mode field carries the program's own type codes: a block device is 0x3000.
    type_bits = 0x2000 if kind == "chr" else 0x3000
    expected = head("dev", mode=type_bits | 0o640, typeflag=typeflag,
                    raw={"devmajor": devmajor, "devminor": devminor})
    assert create("dev") == finished(expected)


def test_device_with_long_name_writes_numbers_over_the_zeros(create, tmp_path):
    import stat
    name = "c" * 101
    os.mknod(tmp_path / name, stat.S_IFCHR | 0o600, os.makedev(1, 5))
    own(tmp_path / name, 0o600)
    got = create(name)
    entry = got[1024:1536]
    assert entry == head(name, mode=0o20600, typeflag=b"3",
                         raw={"devmajor": b"1\x0000000\0", "devminor": b"5\x0000000\0"})


def test_fifo_and_directory(create, tmp_path):
    # The directory operand has an entry of its own, before its contents; directory names
    # end with '/'.
    (tmp_path / "d").mkdir()
    os.mkfifo(tmp_path / "d" / "p")
    own(tmp_path / "d" / "p", 0o600)
    own(tmp_path / "d", 0o755)
    got = create("d")
    assert got == finished(head("d/", mode=0o40755, typeflag=b"5")
                           + head("d/p", mode=0o10600, typeflag=b"6"))
    (tmp_path / "d" / "p").unlink()
    (tmp_path / "d" / "s").mkdir()
    own(tmp_path / "d" / "s", 0o750)
    own(tmp_path / "d", 0o700)
    assert create("d") == finished(head("d/", mode=0o40700, typeflag=b"5")
                                   + head("d/s/", mode=0o40750, typeflag=b"5"))


def test_fill_before_record_boundary_counts_long_records(create, tmp_path):
    # Record (1024) + header (512) + data (8192) = 9728: the two zero blocks need a
    # second record.
    name = "n" * 200
    make_file(tmp_path / name, b"z" * 8192)
    got = create(name)
    assert len(got) == 20480
    assert got[9728:] == b"\0" * 10752


@pytest.mark.skipif(shutil.which("tar") is None, reason="needs GNU tar")
def test_gnu_tar_reads_the_end_without_a_lone_zero_block(tar, tmp_path):
    # 9216 bytes end 512 bytes before the record boundary, where one zero block used to end it.
    make_file(tmp_path / "f", b"x" * 9216)
    assert tar("cf", "a.tar", "f", cwd=tmp_path).rc == 0
    peer = subprocess.run(["tar", "tvf", "a.tar"], cwd=tmp_path, capture_output=True)
    assert (peer.returncode, peer.stderr) == (0, b"")


@pytest.mark.posix_only("permission bits")
@pytest.mark.parametrize("umask,mode", [(0o022, 0o644), (0o027, 0o640), (0o077, 0o600)])
def test_archive_file_is_created_readable_less_the_umask(tar, tmp_path, umask, mode):
    make_file(tmp_path / "f", b"x")
    r = tar("cf", "a.tar", "f", cwd=tmp_path, preexec_fn=lambda: os.umask(umask))
    assert r.rc == 0
    assert stat.S_IMODE(os.stat(tmp_path / "a.tar").st_mode) == mode
