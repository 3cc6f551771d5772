"""Entries of several GiB. The archives are sparse files: a header, a hole, a few marked
bytes and the next header, so they take little room on disk; the program still reads every
byte of them."""
import os

import pytest

from tarblock import base256, end_of_archive, entry, header

pytestmark = pytest.mark.large

GIB = 1 << 30


def sparse_archive(path, first_header, size, marks=()):
    """`first_header`, then `size` bytes of entry data (zero except at `marks`, a map of
    offset to byte), then the fill to a block boundary and an entry named "after"."""
    with open(path, "wb") as f:
        f.write(first_header)
        for offset, value in marks:
            f.seek(512 + offset)
            f.write(bytes([value]))
        f.seek(512 + size + (-size % 512))
        f.write(entry(b"after", b"after") + end_of_archive())


def test_list_entry_beyond_8_gib(tar, tmp_path):
    size = 9 * GIB + 1
    path = tmp_path / "big.tar"
    try:
        sparse_archive(path, header(name=b"big", size=base256(size, 12)), size)
        r = tar("tvf", str(path))
        assert (r.rc, r.err) == (0, b"")
        assert r.out == (b"-rw-r--r-- 0/0    9663676417 2006-03-14 09:26:53 big\n"
                         b"-rw-r--r-- 0/0             5 2006-03-14 09:26:53 after\n")
    finally:
        path.unlink(missing_ok=True)


def test_extract_entry_beyond_4_gib(tar, tmp_path):
    size = 4 * GIB + 1000  # still octal: 11 digits hold sizes below 8 GiB
    marks = [(0, 0x11), (GIB, 0x22), (2 * GIB - 1, 0x33), (4 * GIB - 1, 0x44), (4 * GIB, 0x55),
             (size - 1, 0x66)]
    path = tmp_path / "big.tar"
    out = tmp_path / "out"
    out.mkdir()
    try:
        sparse_archive(path, header(name=b"big", size=size, mtime=1142328413), size, marks)
        r = tar("xvf", str(path), cwd=out)
        assert (r.rc, r.out, r.err) == (0, b"big\nafter\n", b"")
        st = os.stat(out / "big")
        assert (st.st_size, st.st_mtime) == (size, 1142328413)
        with open(out / "big", "rb") as f:
            for offset, value in marks:
                f.seek(offset)
                assert f.read(1) == bytes([value]), offset
            f.seek(3 * GIB)
            assert f.read(4096) == bytes(4096)
        assert (out / "after").read_bytes() == b"after"
    finally:
        path.unlink(missing_ok=True)
        (out / "big").unlink(missing_ok=True)
