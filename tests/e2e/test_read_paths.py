"""Extraction and listing give the same results whatever way the archive bytes arrive:
from a regular file (read ahead, skipped by seeking, copied inside the kernel), from a FIFO,
or compressed."""
import gzip
import os
import threading

import pytest

from tarblock import end_of_archive, header

SIZES = [0, 1, 511, 1023, 1024, 1025, 65535, 65536, 66049, 262143, 262144, 262657, 300000,
         3 * 1024 * 1024 + 7]


def payload(size, seed):
    block = bytes((i * 7 + seed) & 0xFF for i in range(4096))
    return (block * (size // 4096 + 1))[:size]


def entries(sizes):
    parts = []
    for i, size in enumerate(sizes):
        data = payload(size, i)
        parts.append(header(name=f"f{i}".encode(), size=size) + data + b"\0" * (-size % 512))
    return b"".join(parts)


def feed_fifo(path, data):
    """Writes `data` into the FIFO at `path` from a thread, in small pieces."""
    def run():
        with open(path, "wb", buffering=0) as f:
            for i in range(0, len(data), 7000):
                f.write(data[i:i + 7000])
    t = threading.Thread(target=run, daemon=True)
    t.start()
    return t


def run_on(tar, tmp_path, kind, data, command, cwd=None):
    """Runs `command` ("x" or "t") on `data` delivered as `kind`: a file, a FIFO fed from a
    thread in small pieces, or a gzip file."""
    fifo_data = None
    if kind == "file":
        name, letters = tmp_path / "a.tar", command + "f"
        name.write_bytes(data)
    elif kind == "gzip":
        name, letters = tmp_path / "a.tar.gz", command + "zf"
        name.write_bytes(gzip.compress(data))
    else:
        name, letters = tmp_path / "fifo", command + "f"
        os.mkfifo(name)
        fifo_data = data
    feeder = feed_fifo(name, fifo_data) if fifo_data is not None else None
    r = tar(letters, str(name), cwd=cwd)
    if feeder:
        feeder.join(10)
    return r


@pytest.mark.parametrize("kind", ["file", "fifo", "gzip"])
def test_every_size_extracts_whole(tar, tmp_path, kind):
    out = tmp_path / "out"
    out.mkdir()
    r = run_on(tar, tmp_path, kind, entries(SIZES) + end_of_archive(), "x", cwd=out)
    assert (r.rc, r.err) == (0, b"")
    for i, size in enumerate(SIZES):
        assert (out / f"f{i}").read_bytes() == payload(size, i), f"f{i} of {size} bytes"


@pytest.mark.parametrize("kind", ["file", "fifo", "gzip"])
@pytest.mark.parametrize("size,cut", [
    (3000, 2048),            # ends on a piece boundary
    (3000, 2500),            # inside the third piece
    (300000, 150001),        # inside the read-ahead
    (3 * 1024 * 1024, 2 * 1024 * 1024 + 100),  # inside what the kernel would copy
    (3 * 1024 * 1024, 3 * 1024 * 1024 - 1),    # one byte short
])
def test_cut_archive_keeps_whole_pieces(tar, tmp_path, kind, size, cut):
    data = payload(size, 3)
    archive = header(name=b"f", size=size) + data[:cut]
    out = tmp_path / "out"
    out.mkdir()
    r = run_on(tar, tmp_path, kind, archive, "x", cwd=out)
    assert r.rc == 1
    assert r.err.endswith(b"short read: f\n")
    assert (out / "f").read_bytes() == data[:cut // 1024 * 1024]


@pytest.mark.parametrize("kind", ["file", "fifo"])
@pytest.mark.parametrize("cut", [0, 1, 511, 4096, 262144, 1024 * 1024 - 1])
def test_list_of_cut_entry_ends_with_short_read(tar, tmp_path, kind, cut):
    size = 1024 * 1024
    archive = entries([10, 5000]) + header(name=b"big", size=size) + payload(size, 1)[:cut]
    r = run_on(tar, tmp_path, kind, archive, "t")
    assert (r.rc, r.out, r.err) == (1, b"f0\nf1\nbig\n", b"short read: big\n")


@pytest.mark.parametrize("kind", ["file", "fifo"])
def test_list_skips_to_every_header(tar, tmp_path, kind):
    sizes = [5, 3 * 1024 * 1024, 0, 700000, 1, 262144]
    r = run_on(tar, tmp_path, kind, entries(sizes) + end_of_archive(), "tv")
    assert r.rc == 0
    listed = [line.split()[2] for line in r.out.decode().splitlines()]
    assert listed == [str(s) for s in sizes]


def test_directories_made_once_still_serve_later_entries(tar, tmp_path):
    # Entries that go deeper, branch away and come back all find their directories.
    parts = [header(name=b"a/b/f1", size=1) + b"x" + b"\0" * 511,
             header(name=b"a/b/c/f2", size=0),
             header(name=b"x/f3", size=0),
             header(name=b"a/b/f4", size=0),
             header(name=b"./d/./e/f5", size=0),
             header(name=b"./d/./e/f6", size=0)]
    (tmp_path / "a.tar").write_bytes(b"".join(parts) + end_of_archive())
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", str(tmp_path / "a.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    for name in ["a/b/f1", "a/b/c/f2", "x/f3", "a/b/f4", "d/e/f5", "d/e/f6"]:
        assert (out / name).is_file(), name
