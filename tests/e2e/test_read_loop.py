"""The header loop: end of input, truncation, header checks, numeric fields, long records,
path assembly and the typeflag rules, as seen through `t` (and `x` where it matters)."""
import errno
import os
import threading
import time

import pytest

from tarblock import base256, data_blocks, end_of_archive, entry, header, long_record

NOT_TAR = b"tar: this does not look like a tar file to me\n"
BAD_CHECKSUM = b"tar: a header block has a wrong checksum\n"
BAD_MODE = b"tar: a header block has an impossible mode\n"
BAD_SIZE = b"tar: a header block has an impossible size\n"
SKIPPING = b"tar: Skipping to next header\n"
PRE_POSIX = b"tar: warning: pre-POSIX tar file!\n"
BAD_LONG = b"invalid GNU extension tar header\n"
POSIX_MAGIC = b"ustar\x0000"
NO_MAGIC = b"\0" * 8


def write(tmp_path, data, name="a.tar"):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


# ---- end of the archive -------------------------------------------------------------

@pytest.mark.parametrize("data,listing", [
    pytest.param(b"\0" * 10240, b"", id="only-end-record"),
    pytest.param(entry(b"f", b"abc"), b"f\n", id="no-end-blocks"),
    pytest.param(entry(b"f", b"x" * 512), b"f\n", id="no-end-blocks-full-block"),
    pytest.param(entry(b"f") + b"\0" * 512 + entry(b"hidden") + b"garbage", b"f\n",
                 id="nul-block-ends-although-input-goes-on"),
    pytest.param(entry(b"f") + b"\0" + b"\xff" * 511 + entry(b"hidden"), b"f\n",
                 id="only-first-byte-nul"),
    pytest.param(entry(b"one", b"x") + entry(b"next"), b"one\nnext\n", id="size-1-one-block"),
    pytest.param(entry(b"big", bytes(range(256)) * 4 + b"z") + entry(b"next"), b"big\nnext\n",
                 id="size-1025-three-blocks"),
])
def test_end_of_archive(tar, tmp_path, data, listing):
    r = tar("tf", write(tmp_path, data))
    assert (r.rc, r.out, r.err) == (0, listing, b"")


def test_empty_input_is_an_error(tar, tmp_path):
    # As in GNU tar: an empty file, or nothing on standard input, is no archive.
    expected = (1, b"", b"tar: this is not a tar archive: empty input\n")
    r = tar("tf", write(tmp_path, b""))
    assert (r.rc, r.out, r.err) == expected
    r = tar("tf", "-", input=b"")
    assert (r.rc, r.out, r.err) == expected


def test_archive_arriving_in_small_pieces(tar, tmp_path):
    # A FIFO hands over what the writer has written so far: reads come back short.
    data = entry(b"a", b"x" * 3000) + long_record(b"long/" * 100) + entry(b"b", b"y" * 700)
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)

    def feed():
        with open(fifo, "wb", buffering=0) as f:
            for i in range(0, len(data), 100):
                f.write(data[i:i + 100])
                time.sleep(0.001)

    writer = threading.Thread(target=feed)
    writer.start()
    try:
        r = tar("tf", str(fifo))
    finally:
        writer.join(timeout=60)
    assert (r.rc, r.out, r.err) == (0, b"a\n" + b"long/" * 100 + b"\n", b"")


def test_size_1025_needs_exactly_three_blocks(tar, tmp_path):
    big = header(name=b"big", size=1025) + b"d" * 1536
    ok = tar("tf", write(tmp_path, big, "ok.tar"))
    short = tar("tf", write(tmp_path, big[:-1], "short.tar"))
    assert (ok.rc, ok.out, ok.err) == (0, b"big\n", b"")
    assert (short.rc, short.out, short.err) == (1, b"big\n", b"short read: big\n")


# ---- truncation ---------------------------------------------------------------------

@pytest.mark.parametrize("data,listing,message", [
    pytest.param(b"x", b"", b"unexpected end of tar file\n", id="1-byte"),
    pytest.param(header()[:511], b"", b"unexpected end of tar file\n", id="511-bytes"),
    pytest.param(entry(b"a") + header(name=b"b")[:100], b"a\n",
                 b"unexpected end of tar file\n", id="inside-second-header"),
    pytest.param(header(name=b"a", size=600), b"a\n", b"short read: a\n", id="no-data"),
    pytest.param(header(name=b"a", size=600) + b"d" * 600, b"a\n", b"short read: a\n",
                 id="inside-last-block"),
    pytest.param(header(name=b"a", size=3000) + b"d" * 2048, b"a\n", b"short read: a\n",
                 id="after-whole-pieces"),
])
@pytest.mark.parametrize("letters", ["tf", "xvf"])
def test_truncated_input(tar, tmp_path, data, listing, message, letters):
    out = tmp_path / "out"
    out.mkdir()
    r = tar(letters, write(tmp_path, data), cwd=out)
    assert (r.rc, r.out, r.err) == (1, listing, message)


def test_archive_that_is_a_directory(tar, tmp_path):
    r = tar("tf", str(tmp_path))
    assert (r.rc, r.out, r.err) == (1, b"", b"open failed: %s: %s\n" % (
        str(tmp_path).encode(), os.strerror(errno.EISDIR).encode()))


# ---- is it a header? ----------------------------------------------------------------

def test_text_file_is_not_an_archive(tar, tmp_path):
    r = tar("tf", write(tmp_path, b"This is just some text, not an archive.\n" * 40))
    assert (r.rc, r.out, r.err) == (1, b"", PRE_POSIX + NOT_TAR)


@pytest.mark.parametrize("mode,mode_text", [
    pytest.param(b"0000644\0", b"-rw-r--r--", id="octal"),
    pytest.param(b"   644 \0", b"-rw-r--r--", id="leading-blanks"),
    pytest.param(b"    755", b"-rwxr-xr-x", id="blanks-no-terminator"),
    pytest.param(b"0 0 644\0", b"----------", id="blank-among-digits"),
    pytest.param(b"       \0", b"----------", id="only-blanks"),
    pytest.param(b"0000644x", b"-rw-r--r--", id="eighth-byte-not-looked-at"),
    pytest.param(b"000644\0\0", b"-rw-r--r--", id="digits-then-nul"),
    pytest.param(b"644\0\0\0\0\0", b"-rw-r--r--", id="three-digits-then-nuls"),
    pytest.param(b"  644\0\0\0", b"-rw-r--r--", id="blanks-digits-nuls"),
    pytest.param(b"7\0\0\0\0\0\0\0", b"-------rwx", id="one-digit-then-nuls"),
    pytest.param(b"\0" * 8, None, id="all-nul"),
    pytest.param(b"\x000644\0\0", None, id="nul-before-digits"),
    pytest.param(b"  \0\0\0\0\0\0", None, id="nul-after-blanks-only"),
    pytest.param(b"00\x00644\0\0", None, id="digit-after-nul"),
    pytest.param(b"000644\0 ", b"-rw-r--r--", id="blank-in-eighth-byte"),
    pytest.param(b"0006\x0044\0", None, id="nul-among-first-seven"),
    pytest.param(b"0000648\0", None, id="digit-8"),
    pytest.param(b"+000644\0", None, id="sign"),
    pytest.param(b"\t000644\0", None, id="tab"),
    pytest.param(b"0x1a4\0\0\0", None, id="hex"),
    pytest.param(b"\x80\0\0\0\0\0\x01\xa4", None, id="base-256"),
])
def test_mode_field_plausibility(tar, tmp_path, mode, mode_text):
    data = header(name=b"f", raw={"mode": mode}) + end_of_archive()
    r = tar("tvf", write(tmp_path, data))
    if mode_text is None:
        assert (r.rc, r.out, r.err) == (1, b"", NOT_TAR)
    else:
        assert (r.rc, r.err) == (0, b"")
        assert r.out == mode_text + b" 0/0        0 2006-03-14 09:26:53 f\n"


def test_every_header_is_checked(tar, tmp_path):
    # After the first, a damaged header is passed over up to the next valid one.
    data = entry(b"good", b"x") + header(name=b"bad", raw={"mode": b"rw-r--r"}) + entry(b"after")
    r = tar("tf", write(tmp_path, data))
    assert (r.rc, r.out, r.err) == (1, b"good\nafter\n", BAD_MODE + SKIPPING)


def with_checksum(block, field):
    return block[:148] + field + block[156:]


def unsigned_sum(block):
    return sum(block[:148]) + 8 * 32 + sum(block[156:])


def signed_sum(block):
    return sum(b - 256 if b >= 128 else b for b in block[:148] + b" " * 8 + block[156:])


PLAIN = header(name=b"f")
ACCENTED = header(name=b"caf\xe9")
RANDOM_40 = bytes((i * 97 + 13) % 256 for i in range(40))


@pytest.mark.parametrize("block,good", [
    pytest.param(PLAIN, True, id="unsigned-sum"),
    pytest.param(with_checksum(ACCENTED, b"%06o\0 " % signed_sum(ACCENTED)), True,
                 id="signed-sum-of-old-writers"),
    pytest.param(with_checksum(PLAIN, b"%07o\0" % unsigned_sum(PLAIN)), True, id="seven-digits"),
    pytest.param(with_checksum(PLAIN, b"  %o \0" % unsigned_sum(PLAIN)), True,
                 id="blanks-around"),
    pytest.param(b"g" + PLAIN[1:], False, id="flipped-name-byte"),
    pytest.param(with_checksum(PLAIN, b"%06o\0 " % (unsigned_sum(PLAIN) + 1)), False,
                 id="one-too-high"),
    pytest.param(with_checksum(ACCENTED, b"%06o\0 " % (signed_sum(ACCENTED) + 1)), False,
                 id="signed-one-too-high"),
    pytest.param(with_checksum(PLAIN, b"\0" * 8), False, id="no-checksum"),
    pytest.param(PLAIN[:300] + RANDOM_40 + PLAIN[340:], False, id="40-random-bytes"),
])
@pytest.mark.parametrize("letters", ["tf", "xf"])
def test_header_checksum(tar, tmp_path, block, good, letters):
    out = tmp_path / "out"
    out.mkdir()
    data = entry(b"before") + block + entry(b"after") + end_of_archive()
    r = tar(letters, write(tmp_path, data), "--quoting-style=literal", cwd=out)
    listing = {"tf": b"before\n", "xf": b""}[letters]
    if good:
        assert (r.rc, r.err) == (0, b"")
        assert r.out == (listing + block[:block.index(b"\0")] + b"\nafter\n" if letters == "tf"
                         else b"")
    else:
        # Reported, passed over, and the entries after it read.
        after = {"tf": b"after\n", "xf": b""}[letters]
        assert (r.rc, r.out, r.err) == (1, listing + after, BAD_CHECKSUM + SKIPPING)
        if letters == "xf":
            assert sorted(p.name for p in out.iterdir()) == ["after", "before"]


@pytest.mark.parametrize("magic,warned", [
    pytest.param(b"ustar  \0", False, id="gnu"),
    pytest.param(POSIX_MAGIC, False, id="posix"),
    pytest.param(b"ustar\0\0\0", False, id="ustar-then-nuls"),
    pytest.param(NO_MAGIC, True, id="none"),
    pytest.param(b"ustaR  \0", True, id="wrong-case"),
    pytest.param(b"usta\0\0\0\0", True, id="four-letters"),
])
@pytest.mark.parametrize("letters", ["tf", "xf"])
def test_pre_posix_warning_once_per_run(tar, tmp_path, magic, warned, letters):
    data = b"".join(entry(n, b"data", magic=magic) for n in (b"a", b"b", b"c"))
    out = tmp_path / "out"
    out.mkdir()
    r = tar(letters, write(tmp_path, data + end_of_archive()), cwd=out)
    assert (r.rc, r.err) == (0, PRE_POSIX if warned else b"")
    assert r.out == (b"a\nb\nc\n" if letters == "tf" else b"")


def test_pre_posix_warning_comes_at_the_first_such_header(tar, tmp_path):
    data = entry(b"a") + entry(b"b", magic=NO_MAGIC) + entry(b"c", magic=NO_MAGIC)
    r = tar("tf", write(tmp_path, data + end_of_archive()), merged=True)
    assert (r.rc, r.out) == (0, b"a\n" + PRE_POSIX + b"b\nc\n")


def test_not_a_header_after_pre_posix_warning(tar, tmp_path):
    data = entry(b"a", magic=NO_MAGIC) + header(name=b"b", magic=NO_MAGIC, raw={"mode": b"xyz"})
    r = tar("tf", write(tmp_path, data), merged=True)
    assert (r.rc, r.out) == (1, PRE_POSIX + b"a\n" + BAD_MODE + SKIPPING)


# ---- numeric fields -----------------------------------------------------------------

@pytest.mark.parametrize("fields,line", [
    pytest.param({"size": b"     5 \0"}, b"-rw-r--r-- 0/0        5 2006-03-14 09:26:53 f",
                 id="size-leading-blanks"),
    pytest.param({"size": b"000000000005"}, b"-rw-r--r-- 0/0        5 2006-03-14 09:26:53 f",
                 id="size-twelve-digits-no-terminator"),
    pytest.param({"size": base256(5, 12)}, b"-rw-r--r-- 0/0        5 2006-03-14 09:26:53 f",
                 id="size-base-256"),
    pytest.param({"uid": base256(70000, 8), "gid": b"7777777\0"},
                 b"-rw-r--r-- 70000/2097151     0 2006-03-14 09:26:53 f", id="ids-beyond-16-bits"),
    pytest.param({"uid": base256(4294967295, 8), "gid": b"  1750 \0"},
                 b"-rw-r--r-- 4294967295/1000     0 2006-03-14 09:26:53 f", id="uid-32-bits"),
    pytest.param({"mtime": base256(-1, 12)}, b"-rw-r--r-- 0/0        0 1969-12-31 23:59:59 f",
                 id="mtime-negative-base-256"),
    pytest.param({"mtime": b"77777777777\0"},
                 b"-rw-r--r-- 0/0        0 2242-03-16 12:56:31 f", id="mtime-beyond-32-bits"),
    pytest.param({"mtime": base256(1142328413, 12)},
                 b"-rw-r--r-- 0/0        0 2006-03-14 09:26:53 f", id="mtime-base-256"),
    pytest.param({"mtime": b"0\0"}, b"-rw-r--r-- 0/0        0 1970-01-01 00:00:00 f",
                 id="mtime-zero"),
])
def test_numeric_fields(tar, tmp_path, fields, line):
    size = 5 if "size" in fields else 0
    data = header(name=b"f", raw=fields) + data_blocks(b"hello"[:size]) + entry(b"next")
    r = tar("tvf", write(tmp_path, data))
    assert (r.rc, r.err) == (0, b"")
    assert r.out.split(b"\n")[0] == line
    assert r.out.split(b"\n")[1].endswith(b" next")


@pytest.mark.parametrize("zone,text", [("UTC", b"2006-03-14 09:26:53"),
                                       ("Europe/Berlin", b"2006-03-14 10:26:53"),
                                       ("America/New_York", b"2006-03-14 04:26:53")])
def test_time_is_local(tar, tmp_path, zone, text):
    r = tar("tvf", write(tmp_path, entry(b"f")), env={"TZ": zone})
    assert r.out == b"-rw-r--r-- 0/0        0 " + text + b" f\n"


def test_user_and_group_names_are_cut_at_31_bytes(tar, tmp_path):
    data = header(name=b"f", uname=b"u" * 32, gname=b"g" * 32)
    r = tar("tvf", write(tmp_path, data))
    owner = b"u" * 31 + b"/" + b"g" * 31
    assert r.out == b"-rw-r--r-- " + owner + b"     0 2006-03-14 09:26:53 f\n"


# ---- long-name and long-link records --------------------------------------------------

@pytest.mark.parametrize("typeflag", [b"L", b"K"])
@pytest.mark.parametrize("size", [
    pytest.param(0, id="0"),
    pytest.param(4097, id="4097"),
    pytest.param(base256(-1, 12), id="negative"),
    pytest.param(base256(2**40, 12), id="huge"),
])
@pytest.mark.parametrize("letters", ["tf", "tvf", "xf"])
def test_long_record_size_limits(tar, tmp_path, typeflag, size, letters):
    record = header(name=b"././@LongLink", typeflag=typeflag, size=size) + data_blocks(b"n" * 4097)
    data = entry(b"before") + record + entry(b"after") + end_of_archive()
    out = tmp_path / "out"
    out.mkdir()
    r = tar(letters, write(tmp_path, data), cwd=out)
    form = {"tf": b"%s\n", "tvf": b"-rw-r--r-- 0/0        0 2006-03-14 09:26:53 %s\n",
            "xf": None}[letters]

    def line(name):
        return form % name if form else b""
    if size == base256(-1, 12):
        # A negative size is a damaged header: passed over, the entries after it read.
        assert (r.rc, r.out, r.err) == (1, line(b"before") + line(b"after"), BAD_SIZE + SKIPPING)
        assert sorted(p.name for p in out.iterdir()) == (["after", "before"] if letters == "xf"
                                                         else [])
        return
    assert (r.rc, r.out, r.err) == (1, line(b"before"), BAD_LONG)
    assert sorted(p.name for p in out.iterdir()) == (["before"] if letters == "xf" else [])


@pytest.mark.parametrize("length", [1, 99, 100, 101, 511, 512, 513, 4095, 4096])
def test_long_name_is_taken_whole(tar, tmp_path, length):
    name = (b"abcdefghi/" * 410)[:length - 1] + b"z"
    data = long_record(name) + entry(b"ignored", b"x") + entry(b"own")
    r = tar("tf", write(tmp_path, data + end_of_archive()))
    assert (r.rc, r.out, r.err) == (0, name + b"\nown\n", b"")


def test_long_name_text_may_carry_its_nul(tar, tmp_path):
    data = long_record(b"with-nul\0", size=9) + entry(b"ignored") + end_of_archive()
    r = tar("tf", write(tmp_path, data))
    assert (r.rc, r.out) == (0, b"with-nul\n")


@pytest.mark.parametrize("typeflag", [b"L", b"K"])
@pytest.mark.parametrize("present", [0, 512, 1000])
def test_long_record_data_truncated(tar, tmp_path, typeflag, present):
    data = header(name=b"././@LongLink", typeflag=typeflag, size=1500) + b"n" * present
    r = tar("tf", write(tmp_path, data))
    assert (r.rc, r.out, r.err) == (1, b"", b"short read: ././@LongLink\n")


def test_long_link_and_long_name_together(tar, tmp_path):
    name, target = b"n" * 300, b"t" * 200
    data = (long_record(name) + long_record(target, typeflag=b"K")
            + header(name=b"n" * 100, typeflag=b"2", linkname=b"t" * 100, mode=0o777)
            + long_record(b"h" * 150) + long_record(name, typeflag=b"K")
            + header(name=b"h" * 100, typeflag=b"1", linkname=b"n" * 100)
            + header(name=b"plain", typeflag=b"2", linkname=b"own", mode=0o777))
    r = tar("tvf", write(tmp_path, data + end_of_archive()))
    assert (r.rc, r.err) == (0, b"")
    assert r.out == (b"lrwxrwxrwx 0/0        0 2006-03-14 09:26:53 " + name + b" -> " + target + b"\n"
                     b"-rw-r--r-- 0/0        0 2006-03-14 09:26:53 " + b"h" * 150
                     + b" link to " + name + b"\n"
                     b"lrwxrwxrwx 0/0        0 2006-03-14 09:26:53 plain -> own\n")


def test_long_name_is_not_listed_and_creates_nothing(tar, tmp_path):
    data = long_record(b"dir/long-name") + entry(b"x", b"data") + end_of_archive()
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xvvf", write(tmp_path, data), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert r.out == b"-rw-r--r-- 0/0        4 2006-03-14 09:26:53 dir/long-name\n"
    assert [p.name for p in out.iterdir()] == ["dir"]
    assert (out / "dir" / "long-name").read_bytes() == b"data"


# ---- path assembly ------------------------------------------------------------------

@pytest.mark.parametrize("prefix,name,path", [
    pytest.param(b"dir", b"f", b"dir/f", id="joined-with-slash"),
    pytest.param(b"dir/", b"f", b"dir/f", id="prefix-ending-in-slash"),
    pytest.param(b"a/b", b"c/d", b"a/b/c/d", id="nested"),
    pytest.param(b"p" * 155, b"n" * 100, b"p" * 155 + b"/" + b"n" * 100, id="155+100"),
    pytest.param(b"p" * 154 + b"/", b"n" * 100, b"p" * 154 + b"/" + b"n" * 100, id="154/+100"),
    pytest.param(b"", b"n" * 100, b"n" * 100, id="name-without-terminator"),
])
def test_prefix_and_name(tar, tmp_path, prefix, name, path):
    data = header(name=name, prefix=prefix, linkname=b"l" * 100, typeflag=b"2", mode=0o777,
                  magic=POSIX_MAGIC)
    r = tar("tvf", write(tmp_path, data + end_of_archive()))
    assert (r.rc, r.err) == (0, b"")
    assert r.out == b"lrwxrwxrwx 0/0        0 2006-03-14 09:26:53 " + path + b" -> " + b"l" * 100 + b"\n"


def test_long_name_wins_over_prefix(tar, tmp_path):
    data = long_record(b"from/record") + header(name=b"name", prefix=b"prefix") + entry(b"next")
    r = tar("tf", write(tmp_path, data + end_of_archive()))
    assert r.out == b"from/record\nnext\n"


# ---- typeflags ----------------------------------------------------------------------

@pytest.mark.parametrize("typeflag,fields,line", [
    (b"1", {"linkname": b"target"}, b"-rw-r--r-- 0/0        0 2006-03-14 09:26:53 x link to target"),
    (b"2", {"linkname": b"target", "mode": 0o777},
     b"lrwxrwxrwx 0/0        0 2006-03-14 09:26:53 x -> target"),
    (b"3", {"devmajor": 1, "devminor": 3}, b"crw-r--r-- 0/0      1,3 2006-03-14 09:26:53 x"),
    (b"4", {"devmajor": 8, "devminor": 1, "mode": 0o660},
     b"brw-rw---- 0/0      8,1 2006-03-14 09:26:53 x"),
    (b"4", {"devmajor": 255, "devminor": 255, "mode": 0o660},
     b"brw-rw---- 0/0    255,255 2006-03-14 09:26:53 x"),
    (b"5", {"mode": 0o755}, b"drwxr-xr-x 0/0        0 2006-03-14 09:26:53 x"),
    (b"6", {"mode": 0o644}, b"prw-r--r-- 0/0        0 2006-03-14 09:26:53 x"),
    (b"6", {"mode": 0o10666}, b"prw-rw-rw- 0/0        0 2006-03-14 09:26:53 x"),
])
def test_typeflags_without_data(tar, tmp_path, typeflag, fields, line):
    # A size field that is not zero: no data follows all the same.
    data = header(name=b"x", typeflag=typeflag, size=1024, **fields) + entry(b"next", b"n")
    r = tar("tvf", write(tmp_path, data + end_of_archive()))
    assert (r.rc, r.err) == (0, b"")
    lines = r.out.split(b"\n")
    assert lines[0] == line
    assert lines[1].endswith(b" 1 2006-03-14 09:26:53 next")


@pytest.mark.parametrize("typeflag", [b"0", b"\0", b"7", b"Z", b"A"])
def test_typeflags_with_data(tar, tmp_path, typeflag):
    data = entry(b"x", b"h" * 700, typeflag=typeflag) + entry(b"next") + end_of_archive()
    r = tar("tvf", write(tmp_path, data))
    assert (r.rc, r.err) == (0, b"")
    assert r.out == (b"-rw-r--r-- 0/0      700 2006-03-14 09:26:53 x\n"
                     b"-rw-r--r-- 0/0        0 2006-03-14 09:26:53 next\n")


@pytest.mark.parametrize("typeflag,mode,letter", [
    pytest.param(b"0", 0o40755, b"d", id="directory-code-in-mode"),
    pytest.param(b"0", 0o120777, b"l", id="symlink-code-in-mode"),
    pytest.param(b"0", 0o100644, b"-", id="regular-code-in-mode"),
    pytest.param(b"0", 0o140755, b"s", id="socket-code-in-mode"),
    pytest.param(b"0", 0o70644, b"?", id="unknown-code-in-mode"),
    pytest.param(b"5", 0o100755, b"s", id="directory-flag-ored-into-regular-code"),
])
def test_mode_field_type_code(tar, tmp_path, typeflag, mode, letter):
    data = header(name=b"x", typeflag=typeflag, mode=mode) + end_of_archive()
    r = tar("tvf", write(tmp_path, data))
    assert r.rc == 0
    assert r.out[:1] == letter


@pytest.mark.parametrize("typeflag,name,letter", [
    pytest.param(b"0", b"olddir/", b"d", id="regular-flag"),
    pytest.param(b"\0", b"olddir/", b"d", id="nul-flag"),
    pytest.param(b"0", b"notdir", b"-", id="no-slash"),
    pytest.param(b"7", b"contig/", b"-", id="other-flag"),
])
def test_old_format_directory(tar, tmp_path, typeflag, name, letter):
    data = header(name=name, typeflag=typeflag, mode=0o755, magic=NO_MAGIC) + end_of_archive()
    r = tar("tvf", write(tmp_path, data))
    assert (r.rc, r.err) == (0, PRE_POSIX)
    assert r.out == letter + b"rwxr-xr-x 0/0        0 2006-03-14 09:26:53 " + name + b"\n"
