"""Pax extended headers: the keys that name, size, time and own an entry, which entries
'x' and 'g' apply to, their order with GNU long-name records, and damaged records."""
import os
import tarfile

import pytest

from fstree import tree
from tarblock import (data_blocks, end_of_archive, entry, header, long_record, pax_header,
                      pax_record)
from tarenv import on_windows

T = 1142328413
DAMAGED = b"tar: damaged pax extended header\n"
TOO_LARGE = b"tar: pax extended header larger than 1 MiB\n"


def write(tmp_path, *parts):
    path = tmp_path / "a.tar"
    path.write_bytes(b"".join(parts) + end_of_archive())
    return str(path)


def line(mode, owner, size, name, when=b"2006-03-14 09:26:53"):
    """The fields of a long listing line (the columns' widths left out)."""
    return [mode, owner, size.strip()] + when.split() + [name]


def lines(listing):
    return [text.split(None, 5) for text in listing.splitlines()]


@pytest.mark.parametrize("records,fields,listed", [
    pytest.param([("path", "long/" * 40 + "name")], {}, line(b"-rw-r--r--", b"0/0",
                 b"       4", b"long/" * 40 + b"name"), id="path"),
    pytest.param([("path", "pax-name")], {"prefix": b"pre"}, line(b"-rw-r--r--", b"0/0",
                 b"       4", b"pax-name"), id="path-over-prefix"),
    pytest.param([("mtime", "1234567890.75")], {}, line(b"-rw-r--r--", b"0/0", b"       4",
                 b"f", b"2009-02-13 23:31:30"), id="mtime-with-fraction"),
    # The Windows runtime shows no date before 1970.
    pytest.param([("mtime", "-86400")], {}, line(b"-rw-r--r--", b"0/0", b"       4", b"f",
                 b"????-??-?? ??:??:??" if on_windows() else b"1969-12-31 00:00:00"),
                 id="mtime-negative"),
    pytest.param([("uid", "4000000000"), ("gid", "3000000")], {},
                 line(b"-rw-r--r--", b"4000000000/3000000", b"4", b"f"), id="ids"),
    pytest.param([("uname", "a-user-name-longer-than-32-bytes-x"), ("gname", "gr\xfc\xdfe")],
                 {"uname": b"short", "gname": b"g"},
                 line(b"-rw-r--r--", b"a-user-name-longer-than-32-bytes-x/gr\xc3\xbc\xc3\x9fe",
                      b"4", b"f"), id="names"),
    pytest.param([("comment", "anything"), ("charset", "ISO-IR 10646 2000 UTF-8"),
                  ("atime", "not even a number"), ("ctime", "1.5"), ("SCHILY.dev", "7"),
                  ("LIBARCHIVE.xattr.user.x", "eA=="), ("hdrcharset", "BINARY")], {},
                 line(b"-rw-r--r--", b"0/0", b"       4", b"f"), id="ignored-keys"),
])
def test_keys(tar, tmp_path, records, fields, listed):
    data = pax_header(*records) + entry(b"f", b"data", **fields)
    r = tar("tvf", write(tmp_path, data))
    assert (r.rc, lines(r.out), r.err) == (0, [listed], b"")


def test_size_wins_over_the_header_field(tar, tmp_path):
    # bsdtar writes entries of 8 GiB and more this way: a size record, the field left zero.
    payload = bytes(range(256)) * 5
    data = (pax_header(("size", len(payload))) + header(name=b"f", size=0)
            + data_blocks(payload) + entry(b"after", b"a"))
    a = write(tmp_path, data)
    r = tar("tvf", a)
    assert (r.rc, r.err) == (0, b"")
    assert r.out.splitlines()[0].split()[2] == b"1280"
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", a, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert tree(out) == {"f": payload, "after": b"a"}


@pytest.mark.large
def test_size_above_8_gib(tar, tmp_path):
    size = 9 * 2**30 + 5
    path = tmp_path / "big.tar"
    with open(path, "wb") as f:
        f.write(pax_header(("size", size), ("path", "big")) + header(name=b"b", size=0))
        f.seek(512 + 1024 + (size + 511) // 512 * 512)  # the data: a hole on disk
        f.write(entry(b"after") + end_of_archive())
    r = tar("tvf", str(path))
    assert (r.rc, r.err) == (0, b"")
    assert r.out.split(b"\n")[0].split()[2] == b"%d" % size
    assert r.out.split(b"\n")[1].endswith(b" after")


def test_symbolic_link_target(tar, tmp_path):
    target = b"t/" * 100 + b"end"
    data = (pax_header(("linkpath", target), ("path", "the-link"))
            + header(name=b"l", typeflag=b"2", linkname=b"short", mode=0o777)
            + pax_header(("linkpath", "the-link"))
            + header(name=b"h", typeflag=b"1", linkname=b"short"))
    r = tar("tvf", write(tmp_path, data))
    assert (r.rc, r.err) == (0, b"")
    assert lines(r.out) == [line(b"lrwxrwxrwx", b"0/0", b"0", b"the-link -> " + target),
                            line(b"-rw-r--r--", b"0/0", b"0", b"h link to the-link")]


def test_extended_headers_are_neither_listed_nor_extracted(tar, tmp_path):
    data = (pax_header(("comment", "x"), typeflag=b"g", name=b"GlobalHead.0")
            + pax_header(("path", "a")) + entry(b"f", b"1") + entry(b"b", b"2"))
    a = write(tmp_path, data)
    r = tar("tf", a)
    assert (r.rc, r.out, r.err) == (0, b"a\nb\n", b"")
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xvf", a, cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"a\nb\n", b"")
    assert tree(out) == {"a": b"1", "b": b"2"}


def test_x_applies_to_the_next_entry_and_g_to_every_later_one(tar, tmp_path):
    data = (entry(b"before")
            + pax_header(("uname", "global"), ("mtime", "0"), typeflag=b"g")
            + entry(b"one")
            + pax_header(("uname", "own"), ("path", "two-renamed")) + entry(b"two")
            + entry(b"three")
            + pax_header(("uname", ""), ("mtime", "")) + entry(b"four", uname=b"header")
            + pax_header(("uname", "changed"), typeflag=b"g") + entry(b"five")
            + pax_header(("mtime", ""), ("uname", ""), typeflag=b"g") + entry(b"six"))
    r = tar("tvf", write(tmp_path, data))
    assert (r.rc, r.err) == (0, b"")
    epoch = b"1970-01-01 00:00:00"
    assert lines(r.out) == [
        line(b"-rw-r--r--", b"0/0", b"0", b"before"),
        line(b"-rw-r--r--", b"global/0", b"0", b"one", epoch),
        line(b"-rw-r--r--", b"own/0", b"0", b"two-renamed", epoch),
        line(b"-rw-r--r--", b"global/0", b"0", b"three", epoch),
        # An empty value: the header's own field counts, also over 'g'.
        line(b"-rw-r--r--", b"header/0", b"0", b"four"),
        line(b"-rw-r--r--", b"changed/0", b"0", b"five", epoch),
        # And in 'g' it takes the global value away.
        line(b"-rw-r--r--", b"0/0", b"0", b"six"),
    ]


def test_pax_name_and_long_records(tar, tmp_path):
    data = (pax_header(("path", "from-pax")) + long_record(b"from-record") + entry(b"header")
            # An 'x' before long records applies to the entry after them, not to a record.
            + pax_header(("path", "after-records"), ("linkpath", "pax-target"))
            + long_record(b"n" * 200) + long_record(b"k" * 200, typeflag=b"K")
            + header(name=b"l", typeflag=b"2", linkname=b"x", mode=0o777)
            + long_record(b"record-only") + entry(b"header2"))
    r = tar("tf", write(tmp_path, data))
    assert (r.rc, r.out, r.err) == (0, b"from-pax\nafter-records\nrecord-only\n", b"")
    r = tar("tvf", write(tmp_path, data))
    assert b"after-records -> pax-target\n" in r.out


@pytest.mark.posix_only("Windows' ANSI calls read names in the code page")
def test_names_are_bytes(tar, tmp_path):
    name = "grüße/日本語/\u00e9t\u00e9 €".encode()
    raw = b"\xff\xfe not utf-8"
    data = (pax_header(("path", name)) + entry(b"a", b"1")
            + pax_header(("path", raw)) + entry(b"b", b"2"))
    a = write(tmp_path, data)
    # Bytes that are not UTF-8 are escaped in a listing, as GNU tar does; the literal
    # style gives them as they are.
    r = tar("tf", a, env={"LC_ALL": "C.UTF-8"})
    assert (r.rc, r.out, r.err) == (0, name + b"\n" + b"\\377\\376 not utf-8\n", b"")
    r = tar("tf", a, "--quoting-style=literal")
    assert (r.rc, r.out, r.err) == (0, name + b"\n" + raw + b"\n", b"")
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", a, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert (out / os.fsdecode(name)).read_bytes() == b"1"
    assert (out / os.fsdecode(raw)).read_bytes() == b"2"


def test_python_pax_archive_round_trip(tar, tmp_path):
    # Names longer than the header holds, within Windows' 259 bytes.
    src = tmp_path / "src"
    deep = src / ("d" * 60) / ("e" * 60)
    deep.mkdir(parents=True)
    (deep / ("f" * 120)).write_bytes(b"deep")
    (src / "plain.txt").write_bytes(b"p")
    with tarfile.open(tmp_path / "py.tar", "w", format=tarfile.PAX_FORMAT) as t:
        t.add(src, arcname="src")
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", str(tmp_path / "py.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert tree(out / "src") == tree(src)


def cut(record):
    return record[:-1]


@pytest.mark.parametrize("raw", [
    pytest.param(b"30 path=a-name-that-is-short\n", id="length-too-long"),
    pytest.param(b"20 path=a-name-that-is-long\n", id="length-too-short"),
    pytest.param(b"x path=a\n", id="length-not-a-number"),
    pytest.param(b"9 path-a\n", id="no-equals"),
    pytest.param(b"7 =abc\n", id="no-key"),
    pytest.param(cut(pax_record("path", "abc")) + b"x", id="no-line-end"),
    pytest.param(pax_record("path", "a") + b"12 path=b", id="second-record-cut"),
    pytest.param(pax_record("size", "12a"), id="size-not-a-number"),
    pytest.param(pax_record("size", "-5"), id="size-negative"),
    pytest.param(pax_record("mtime", "yesterday"), id="mtime-not-a-number"),
    pytest.param(pax_record("uid", "99999999999"), id="uid-too-large"),
    pytest.param(pax_record("gid", "1.5"), id="gid-fraction"),
    pytest.param(pax_record("GNU.sparse.map", "1,2,3"), id="odd-sparse-map"),
])
@pytest.mark.parametrize("typeflag", [b"x", b"g"])
@pytest.mark.parametrize("letters", ["tf", "xf"])
def test_damaged_records_end_the_run(tar, tmp_path, raw, typeflag, letters):
    # What follows the damage is never read: not even as the entry it describes.
    data = (entry(b"before", b"b") + pax_header(raw=raw, typeflag=typeflag)
            + entry(b"after", b"a" * 30))
    out = tmp_path / "out"
    out.mkdir()
    r = tar(letters, write(tmp_path, data), cwd=out)
    assert (r.rc, r.out, r.err) == (1, b"before\n" if letters == "tf" else b"", DAMAGED)
    assert sorted(os.listdir(out)) == (["before"] if letters == "xf" else [])


@pytest.mark.parametrize("parts", [
    pytest.param([header(name=b"P", typeflag=b"x", size=2**20 + 1)], id="one-header"),
    pytest.param([pax_header(raw=pax_record("comment", "c" * (2**19)))] * 3,
                 id="pending-for-one-entry"),
    pytest.param([pax_header(raw=pax_record("k%d" % i, "v" * (2**19)), typeflag=b"g")
                  for i in range(3)], id="global-values"),
])
def test_extended_header_over_1_mib_ends_the_run(tar, tmp_path, parts):
    r = tar("tf", write(tmp_path, entry(b"before"), *parts, entry(b"after")))
    assert (r.rc, r.out, r.err) == (1, b"before\n", TOO_LARGE)


def test_extended_header_cut_short(tar, tmp_path):
    data = entry(b"before") + pax_header(("path", "x" * 600))[:1024]
    (tmp_path / "a.tar").write_bytes(data)
    r = tar("tf", str(tmp_path / "a.tar"))
    assert (r.rc, r.out, r.err) == (1, b"before\n", b"short read: PaxHeaders/f\n")


@pytest.mark.parametrize("letters", ["tf", "xf"])
def test_hard_link_with_data(tar, tmp_path, letters):
    # Pax writers may give a hard link the file's data, with a size record; it is passed
    # over. Without the record a hard link's size field means nothing.
    posix = b"ustar\x0000"
    data = (entry(b"f", b"file", magic=posix)
            + pax_header(("size", 5)) + header(name=b"h", typeflag=b"1", linkname=b"f", size=5,
                                               magic=posix) + data_blocks(b"copy!")
            + header(name=b"h2", typeflag=b"1", linkname=b"f", size=5000)
            + entry(b"after", b"a", magic=posix))
    out = tmp_path / "out"
    out.mkdir()
    r = tar(letters, write(tmp_path, data), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    if letters == "tf":
        assert r.out == b"f\nh\nh2\nafter\n"
    else:
        assert tree(out) == {"f": b"file", "h": b"file", "h2": b"file", "after": b"a"}
