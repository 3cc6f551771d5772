"""Faults end to end: a disk that fills, input over HTTP that ends or fails part way, and
archives whose entries collide with each other. No failure ends with status 0, and what was
extracted before it stays whole."""
import gzip
import os
import random
import subprocess

import pytest

from conftest import run_tar
from loopback import enter_private_network, http_server
from fstree import tree
from tarblock import archive, end_of_archive, entry, header, long_record

RANDOM = random.Random(5)
SMALL = b"s" * 10000
MIDDLE = bytes(range(256)) * 80
BIG = RANDOM.randbytes(1 << 20)


def write(path, data):
    path.write_bytes(data)
    return str(path)


# ---- a disk that fills ----------------------------------------------------------------

@pytest.fixture
def small_disk(tmp_path):
    """mount(name, options) mounts a tmpfs with `options` at tmp_path/name; all are
    unmounted afterwards."""
    if os.geteuid() != 0:
        pytest.skip("mounting a small file system needs root")
    mounted = []

    def mount(name, options):
        point = tmp_path / name
        point.mkdir()
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(point)],
                           capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            pytest.skip(f"cannot mount a tmpfs: {r.stderr.strip()}")
        mounted.append(point)
        return point

    try:
        yield mount
    finally:
        for point in reversed(mounted):
            if subprocess.run(["umount", str(point)], timeout=30).returncode != 0:
                subprocess.run(["umount", "-l", str(point)], timeout=30)


@pytest.mark.parametrize("letters,wrap", [("xf", bytes), ("xzf", lambda d: gzip.compress(d, mtime=0))],
                         ids=["plain", "gzip"])
def test_disk_fills_during_extraction(tar, tmp_path, small_disk, letters, wrap):
    disk = small_disk("disk", "size=256k")
    data = (entry(b"a", SMALL) + header(name=b"d/", typeflag=b"5") + entry(b"d/b", MIDDLE)
            + entry(b"big", BIG) + entry(b"after", b"after") + end_of_archive())
    r = tar(letters, write(tmp_path / "a.tar", wrap(data)), cwd=disk)
    assert (r.rc, r.out, r.err) == (1, b"", b"short write: big: No space left on device\n")
    found = tree(disk)
    assert (found["a"], found["d"], found["d/b"]) == (SMALL, None, MIDDLE)
    assert 0 < len(found["big"]) < len(BIG) and BIG.startswith(found["big"])
    assert "after" not in found


def test_no_inode_left_is_reported_for_each_entry(tar, tmp_path, small_disk):
    # The root directory takes one of the three inodes.
    disk = small_disk("disk", "size=1m,nr_inodes=3")
    data = b"".join(entry(b"f%d" % i, b"data %d" % i) for i in range(4))
    data += header(name=b"d/", typeflag=b"5") + end_of_archive()
    r = tar("xf", write(tmp_path / "a.tar", data), cwd=disk)
    assert (r.rc, r.out) == (1, b"")
    assert r.err == (b'Could not create file "f2": No space left on device\n'
                     b'Could not create file "f3": No space left on device\n'
                     b'Could not create directory "d": No space left on device\n')
    assert tree(disk) == {"f0": b"data 0", "f1": b"data 1"}


def test_disk_fills_during_creation(tar, tmp_path, small_disk):
    disk = small_disk("disk", "size=128k")
    src = tmp_path / "src"
    src.mkdir()
    (src / "small").write_bytes(SMALL)
    (src / "big").write_bytes(BIG)
    (src / ("n" * 150)).write_bytes(b"long name")
    r = tar("cf", str(disk / "a.tar"), "src", cwd=tmp_path)
    assert (r.rc, r.out) == (1, b"")
    assert r.err in (b"write error!\n",
                     b"short write: %s: No space left on device\n" % str(disk / "a.tar").encode())


# ---- input over HTTP that ends or fails part way --------------------------------------

@pytest.fixture(scope="module")
def network():
    reason = enter_private_network("127.0.0.1 localhost\n")
    if reason:
        pytest.skip(f"not run outside a private network namespace: {reason}")


OK = b"HTTP/1.0 200 OK\r\n\r\n"
LONG = b"dir/" + b"l" * 150  # the name of the entry after the record
# The long-name record names the entry after it: "short" is never seen.
TAR = (entry(b"first", b"1" * 700) + long_record(LONG) + entry(b"short", MIDDLE[:3000])
       + entry(b"last", b"z") + end_of_archive())
AT = {"first-data": 512, "long-header": 1536, "long-data": 2048, "short-header": 2560,
      "short-data": 3072, "last-header": 6144}
GZ = gzip.compress(TAR, mtime=0)
NAMES = b"first\n" + LONG + b"\nlast\n"
END = b"unexpected end of tar file\n"


def serve(tmp_path, body, letters="tf", reset=False):
    with http_server("127.0.0.1", OK + body, reset=reset):
        return run_tar(letters, "http://127.0.0.1/a.tar", cwd=tmp_path)


@pytest.mark.parametrize("body,expected", [
    pytest.param(TAR[:100], (1, b"", END), id="inside-first-header"),
    pytest.param(TAR[:AT["first-data"] + 300], (1, b"first\n", b"short read: first\n"),
                 id="inside-data"),
    pytest.param(TAR[:AT["long-header"] + 100], (1, b"first\n", END), id="inside-long-name-header"),
    pytest.param(TAR[:AT["long-data"] + 100], (1, b"first\n", b"short read: ././@LongLink\n"),
                 id="inside-long-name-text"),
    pytest.param(TAR[:AT["short-header"] + 511], (1, b"first\n", END),
                 id="inside-header-after-long-name"),
    pytest.param(TAR[:AT["short-data"] + 1500],
                 (1, b"first\n" + LONG + b"\n", b"short read: " + LONG + b"\n"),
                 id="inside-data-after-long-name"),
    # Input that ends right after an entry's data is an archive without end blocks.
    pytest.param(TAR[:AT["last-header"]], (0, b"first\n" + LONG + b"\n", b""),
                 id="at-an-entry-boundary"),
])
def test_body_ends_part_way(tmp_path, network, body, expected):
    r = serve(tmp_path, body)
    assert (r.rc, r.out, r.err) == expected


@pytest.mark.parametrize("body,expected", [
    pytest.param(GZ[:len(GZ) // 2], None, id="inside-compressed-data"),
    pytest.param(GZ[:-5], (1, NAMES, b"unexpected end of compressed input\n"), id="inside-trailer"),
    pytest.param(GZ[:10], (1, b"", b"unexpected end of compressed input\n"), id="inside-gzip-header"),
])
def test_compressed_body_ends_part_way(tmp_path, network, body, expected):
    r = serve(tmp_path, body, letters="tzf")
    local = run_tar("tzf", write(tmp_path / "local.tar.gz", body), cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (local.rc, local.out, local.err)
    assert r.rc == 1
    if expected:
        assert (r.rc, r.out, r.err) == expected


def test_extraction_keeps_what_came_before_the_cut(tmp_path, network, out):
    r = serve(out, TAR[:AT["short-data"] + 1500], "xf")
    assert (r.rc, r.err) == (1, b"short read: " + LONG + b"\n")
    found = tree(out)
    assert found["first"] == b"1" * 700
    assert found[LONG.decode()] == MIDDLE[:1024]  # the whole pieces that came
    assert set(found) == {"first", "dir", LONG.decode()}


@pytest.mark.parametrize("letters", ["tf", "tzf"])
def test_connection_reset_part_way(tmp_path, network, letters):
    body = (TAR if letters == "tf" else GZ)
    r = serve(tmp_path, body[:len(body) // 2], letters, reset=True)
    assert r.rc == 1
    assert NAMES.startswith(r.out)
    assert r.err.startswith(b"short read: ") or r.err.endswith(END)


# ---- entries that collide -------------------------------------------------------------

@pytest.mark.parametrize("letters", ["xf", "xUf"])
def test_a_name_repeated_many_times(tar, tmp_path, out, letters):
    a = archive(tmp_path, *(entry(b"same", b"version %d " % i * (i % 7)) for i in range(2000)))
    r = tar(letters, a, cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert tree(out) == {"same": b"version 1999 " * (1999 % 7)}


def test_a_directory_repeated_many_times(tar, tmp_path, out):
    a = archive(tmp_path, *(header(name=b"d/", typeflag=b"5") for _ in range(500)),
                entry(b"d/f", b"f"))
    r = tar("xf", a, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert tree(out) == {"d": None, "d/f": b"f"}


@pytest.mark.parametrize("letters,parts,rc,err,made", [
    # A later entry replaces an earlier one that is not a directory.
    pytest.param(letters, [entry(b"x", b"file"), header(name=b"x/", typeflag=b"5"),
                           entry(b"x/f", b"below")],
                 0, b"", {"x": None, "x/f": b"below"}, id="directory-over-earlier-file-" + letters)
    for letters in ("xf", "xUf")
] + [
    # So is an empty directory; one that holds something is not.
    pytest.param("xf", [header(name=b"d/", typeflag=b"5"), entry(b"d", b"file"),
                        header(name=b"e/", typeflag=b"5"),
                        header(name=b"e", typeflag=b"2", linkname=b"d")],
                 0, b"", {"d": b"file", "e": b"file"}, id="file-and-link-over-empty-directories"),
    # Deleting first takes an empty directory too, and says nothing of it.
    pytest.param("xUf", [header(name=b"e/", typeflag=b"5"), entry(b"e", b"file"),
                         header(name=b"f/", typeflag=b"5"),
                         header(name=b"f", typeflag=b"2", linkname=b"e")],
                 0, b"", {"e": b"file", "f": b"file"},
                 id="file-and-link-over-empty-directories-unlink-first"),
    pytest.param("xf", [header(name=b"d/", typeflag=b"5"), entry(b"d/keep", b"k"),
                        entry(b"d", b"file")],
                 1, b'Could not create file "d": Is a directory\n',
                 {"d": None, "d/keep": b"k"}, id="file-over-earlier-directory"),
    pytest.param("xUf", [header(name=b"d/", typeflag=b"5"), entry(b"d/keep", b"k"),
                         entry(b"d", b"file")],
                 1, b'Could not delete file "d": Is a directory\n'
                    b'Could not create file "d": Is a directory\n',
                 {"d": None, "d/keep": b"k"}, id="file-over-earlier-directory-unlink-first"),
    pytest.param("xf", [entry(b"f", b"plain"), entry(b"f/g/h", b"deep"),
                        header(name=b"f/sub/", typeflag=b"5"), entry(b"ok", b"ok")],
                 1, b'Could not create directory "f": File exists\n'
                    b'Could not create directory "f": File exists\n',
                 {"f": b"plain", "ok": b"ok"}, id="entries-below-an-earlier-file"),
    pytest.param("xf", [entry(b"f", b"plain"), long_record(b"f/" + b"g" * 200),
                        entry(b"short", b"below")],
                 1, b'Could not create directory "f": File exists\n',
                 {"f": b"plain"}, id="long-name-below-an-earlier-file"),
])
def test_entries_that_collide(tar, tmp_path, out, letters, parts, rc, err, made):
    r = tar(letters, archive(tmp_path, *parts), cwd=out)
    assert (r.rc, r.out, r.err) == (rc, b"", err)
    assert tree(out) == made
