"""The listing line through the read modes: the worked examples byte for byte, the
verbosity levels, the order of listing lines and reports, and lost lines."""
import os
import subprocess

import pytest

from conftest import TAR_BIN
from tarblock import data_blocks, end_of_archive, entry, header, long_record

T = 1142328413  # 2006-03-14 09:26:53 UTC

WORKED = (
    header(name=b"src/", typeflag=b"5", mode=0o755, uname=b"build", gname=b"staff")
    + header(name=b"src/main.c", mode=0o644, size=1234, uname=b"build", gname=b"staff")
    + data_blocks(b"m" * 1234)
    + header(name=b"src/link", typeflag=b"2", mode=0o777, linkname=b"main.c",
             uname=b"build", gname=b"staff")
    + header(name=b"src/copy.c", typeflag=b"1", mode=0o644, linkname=b"src/main.c",
             uname=b"build", gname=b"staff")
    + header(name=b"bin/tool", mode=0o104755, size=20480, uname=b"root", gname=b"wheel")
    + data_blocks(b"t" * 20480)
    + header(name=b"dev/null", typeflag=b"3", mode=0o644, devmajor=1, devminor=3)
    + end_of_archive()
)

WORKED_LONG = (
    b"drwxr-xr-x build/staff     0 2006-03-14 09:26:53 src/\n"
    b"-rw-r--r-- build/staff  1234 2006-03-14 09:26:53 src/main.c\n"
    b"lrwxrwxrwx build/staff     0 2006-03-14 09:26:53 src/link -> main.c\n"
    b"-rw-r--r-- build/staff     0 2006-03-14 09:26:53 src/copy.c link to src/main.c\n"
    b"-rwsr-xr-x root/wheel  20480 2006-03-14 09:26:53 bin/tool\n"
    b"crw-r--r-- 0/0           1,3 2006-03-14 09:26:53 dev/null\n"
)

WORKED_NAMES = b"src/\nsrc/main.c\nsrc/link\nsrc/copy.c\nbin/tool\ndev/null\n"

WORKED_REPORTS = b'Could not mknod "dev/null": Operation not supported\n'


WIDTHS = (
    header(name=b"a", mode=0o644)
    + header(name=b"b", mode=0o644, uid=1000, gid=1000, size=123456) + data_blocks(b"b" * 123456)
    + header(name=b"c", mode=0o644)
    + end_of_archive()
)

WIDTHS_LONG = (
    b"-rw-r--r-- 0/0        0 2006-03-14 09:26:53 a\n"
    b"-rw-r--r-- 1000/1000 123456 2006-03-14 09:26:53 b\n"
    b"-rw-r--r-- 0/0            0 2006-03-14 09:26:53 c\n"
)


@pytest.mark.parametrize("data,letters,listing", [
    pytest.param(WORKED, "tvf", WORKED_LONG, id="worked-tvf"),
    pytest.param(WORKED, "tvvvf", WORKED_LONG, id="worked-tvvvf"),
    pytest.param(WORKED, "tf", WORKED_NAMES, id="worked-tf"),
    pytest.param(WIDTHS, "tvf", WIDTHS_LONG, id="widths-tvf"),
    pytest.param(WIDTHS, "tf", b"a\nb\nc\n", id="widths-tf"),
])
def test_list_mode(tar, tmp_path, data, letters, listing):
    (tmp_path / "a.tar").write_bytes(data)
    r = tar(letters, str(tmp_path / "a.tar"), env={"TZ": "UTC"})
    assert (r.rc, r.out, r.err) == (0, listing, b"")


@pytest.mark.parametrize("data,letters,listing,reports", [
    pytest.param(WORKED, "xvvf", WORKED_LONG, WORKED_REPORTS, id="worked-xvvf"),
    pytest.param(WORKED, "xvf", WORKED_NAMES, WORKED_REPORTS, id="worked-xvf"),
    pytest.param(WORKED, "xf", b"", WORKED_REPORTS, id="worked-xf"),
    pytest.param(WIDTHS, "xvvf", WIDTHS_LONG, b"", id="widths-xvvf"),
])
def test_extract_mode(tar, tmp_path, out, data, letters, listing, reports):
    (tmp_path / "a.tar").write_bytes(data)
    r = tar(letters, str(tmp_path / "a.tar"), cwd=out, env={"TZ": "UTC"})
    assert (r.rc, r.out, r.err) == (1 if reports else 0, listing, reports)


def test_listing_lines_and_reports_keep_their_order(tar, tmp_path, out):
    # Both on one descriptor: every listing line is out before the entry's report.
    (tmp_path / "a.tar").write_bytes(WORKED)
    r = tar("xvf", str(tmp_path / "a.tar"), cwd=out, merged=True)
    assert r.rc == 1
    assert r.out == (b"src/\nsrc/main.c\nsrc/link\nsrc/copy.c\nbin/tool\ndev/null\n"
                     b'Could not mknod "dev/null": Operation not supported\n')


@pytest.mark.parametrize("letters", ["tf", "tvf"])
def test_a_listing_to_a_pipe_keeps_its_order_with_the_messages(tar, tmp_path, letters):
    # The lines of a listing into a pipe wait in a buffer, which every message writes out
    # first: a damaged header between two entries is reported between their lines.
    blocks = bytearray(entry("one", b"1\n") + entry("two", b"2\n") + entry("three", b"3\n"))
    blocks[1024 + 10] ^= 1  # the checksum of "two" no longer matches
    (tmp_path / "a.tar").write_bytes(bytes(blocks) + end_of_archive())
    r = tar(letters, str(tmp_path / "a.tar"), merged=True)
    lines = r.out.splitlines()
    assert [l.split()[-1] for l in lines if not l.startswith(b"tar: ")] == [b"one", b"three"]
    assert lines[1:3] == [b"tar: a header block has a wrong checksum",
                          b"tar: Skipping to next header"]


@pytest.mark.parametrize("fields,owner", [
    # Each id where its name is empty, as GNU tar shows them.
    pytest.param({"uname": b"user"}, b"user/0 ", id="user-without-group"),
    pytest.param({"gname": b"group", "uid": 65534, "gid": 65534}, b"65534/group ",
                 id="group-without-user"),
    pytest.param({"uname": b"u" * 31, "gname": b"g" * 31}, b"u" * 31 + b"/" + b"g" * 31 + b" ",
                 id="longest-names"),
])
def test_owner_column(tar, tmp_path, fields, owner):
    (tmp_path / "a.tar").write_bytes(header(name=b"f", **fields) + header(name=b"g"))
    r = tar("tvf", str(tmp_path / "a.tar"))
    assert r.rc == 0
    first, second, _ = r.out.split(b"\n")
    assert first == b"-rw-r--r-- " + owner + b"    0 2006-03-14 09:26:53 f"
    # The column keeps its width for the next entry.
    assert second == b"-rw-r--r-- " + b"0/0".ljust(len(owner)) + b"    0 2006-03-14 09:26:53 g"


def test_long_records_are_never_listed(tar, tmp_path):
    data = (long_record(b"long/name") + long_record(b"target", typeflag=b"K")
            + header(name=b"x", typeflag=b"2", mode=0o777) + end_of_archive())
    (tmp_path / "a.tar").write_bytes(data)
    for letters, listing in [("tf", b"long/name\n"),
                             ("tvvf", b"lrwxrwxrwx 0/0        0 2006-03-14 09:26:53 long/name -> target\n")]:
        r = tar(letters, str(tmp_path / "a.tar"))
        assert (r.rc, r.out, r.err) == (0, listing, b"")


def test_long_listing_line_is_written_whole(tar, tmp_path):
    # Far longer than one stream buffer.
    name = b"d/" * 2047 + b"ff"
    target = b"t" * 4096
    data = long_record(name) + long_record(target, typeflag=b"K") + header(
        name=b"x", typeflag=b"2", mode=0o777) + entry(b"next") + end_of_archive()
    (tmp_path / "a.tar").write_bytes(data)
    r = tar("tvf", str(tmp_path / "a.tar"))
    assert (r.rc, r.err) == (0, b"")
    assert r.out == (b"lrwxrwxrwx 0/0        0 2006-03-14 09:26:53 " + name + b" -> " + target
                     + b"\n-rw-r--r-- 0/0        0 2006-03-14 09:26:53 next\n")


# A reader that went away (as with `| head -1`): extraction loses the lines and goes on;
# a listing has nothing left to do and ends quietly by the broken pipe's signal, as GNU tar.
@pytest.mark.parametrize("letters,status", [("tvf", -13), ("xvf", 0)])
def test_listing_to_a_closed_pipe_is_lost_silently(tmp_path, out, letters, status):
    (tmp_path / "a.tar").write_bytes(entry(b"a", b"1") + entry(b"b", b"2") + end_of_archive())
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        proc = subprocess.run([TAR_BIN, letters, str(tmp_path / "a.tar")], cwd=out,
                              stdout=write_end, stderr=subprocess.PIPE, timeout=60)
    finally:
        os.close(write_end)
    assert (proc.returncode, proc.stderr) == (status, b"")
    if letters == "xvf":
        assert (out / "a").read_bytes() == b"1" and (out / "b").read_bytes() == b"2"


def test_listing_to_a_full_device_is_lost_silently(tmp_path, out):
    (tmp_path / "a.tar").write_bytes(entry(b"a", b"1") + entry(b"b", b"2") + end_of_archive())
    with open("/dev/full", "wb") as full:
        proc = subprocess.run([TAR_BIN, "xvf", str(tmp_path / "a.tar")], cwd=out, stdout=full,
                              stderr=subprocess.PIPE, timeout=60)
    assert (proc.returncode, proc.stderr) == (0, b"")
    assert (out / "b").read_bytes() == b"2"
