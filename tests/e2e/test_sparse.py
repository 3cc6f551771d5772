"""Sparse entries: GNU tar's old format ('S', its map in the header and extension blocks)
and the pax formats 0.0, 0.1 and 1.0 (bsdtar writes 1.0 too). Listing shows the real size;
extraction restores the file with its holes. A damaged map ends the run; a layout of a later
version is reported and its data never written as the file."""
import os
import subprocess

import pytest

from tarblock import data_blocks, end_of_archive, entry, header, pax_header

pytestmark = pytest.mark.posix_only("GNU tar and bsdtar write the archives")

T = 1142328413
DAMAGED = b"tar: damaged sparse file map\n"
HOLE = 65536


def make(path, pieces, size):
    """A file of `size` bytes with `pieces` ({offset: bytes}) and holes elsewhere."""
    with open(path, "wb") as f:
        for offset, data in pieces.items():
            f.seek(offset)
            f.write(data)
        f.truncate(size)
    os.utime(path, (T, T))


FILES = {  # name: (pieces, size)
    "ends-in-hole": ({0: b"head", 5 * HOLE: b"middle" * 100}, 20 * HOLE + 17),
    "ends-in-data": ({3 * HOLE: b"x" * 5000, 9 * HOLE - 3: b"end"}, 9 * HOLE),
    "all-hole": ({}, 7 * HOLE),
    "many-stretches": ({i * HOLE: b"stretch %d" % i for i in range(60)}, 60 * HOLE + 5),
    "empty": ({}, 0),
}

WRITERS = {
    "gnu-old": ["tar", "--format=gnu", "--sparse"],
    "pax-0.0": ["tar", "--format=pax", "--sparse", "--sparse-version=0.0"],
    "pax-0.1": ["tar", "--format=pax", "--sparse", "--sparse-version=0.1"],
    "pax-1.0": ["tar", "--format=pax", "--sparse", "--sparse-version=1.0"],
    "bsdtar": ["bsdtar", "--format=pax"],
}


@pytest.fixture(scope="module")
def sources(tmp_path_factory):
    src = tmp_path_factory.mktemp("sparse") / "src"
    (src / "d").mkdir(parents=True)
    for name, (pieces, size) in FILES.items():
        make(src / "d" / name, pieces, size)
    return src


def contents(pieces, size):
    data = bytearray(size)
    for offset, piece in pieces.items():
        data[offset:offset + len(piece)] = piece
    return bytes(data)


@pytest.mark.parametrize("writer", WRITERS)
def test_list_and_extract(tar, tmp_path, sources, writer):
    archive = tmp_path / "sparse.tar"
    subprocess.run(WRITERS[writer] + ["-cf", str(archive), "-C", str(sources), "d"], check=True,
                   capture_output=True)
    r = tar("tvf", str(archive))
    assert (r.rc, r.err) == (0, b"")
    listed = {line.split(None, 5)[5]: int(line.split()[2]) for line in r.out.splitlines()}
    assert listed == {b"d/": 0, **{b"d/" + n.encode(): s for n, (_, s) in FILES.items()}}

    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", str(archive), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert sorted(os.listdir(out / "d")) == sorted(FILES)
    for name, (pieces, size) in FILES.items():
        path = out / "d" / name
        assert path.read_bytes() == contents(pieces, size), name
        st = os.stat(path)
        assert st.st_mtime == T, name
        if name in ("ends-in-hole", "all-hole"):
            # The holes are holes again, not written zeros.
            assert st.st_blocks * 512 < size // 2, name


def old_sparse(name, stretches, real_size, data_size, extended=False):
    """An old GNU sparse header with up to four stretches in its slots."""
    block = bytearray(header(name=name, typeflag=b"S", size=data_size, checksum=False))
    for i, (offset, length) in enumerate(stretches):
        block[386 + 24 * i:386 + 24 * i + 24] = b"%011o\0%011o\0" % (offset, length)
    block[482] = 1 if extended else 0
    block[483:495] = b"%011o\0" % real_size
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)


def extension(stretches, more=False):
    block = bytearray(512)
    for i, (offset, length) in enumerate(stretches):
        block[24 * i:24 * i + 24] = b"%011o\0%011o\0" % (offset, length)
    block[504] = 1 if more else 0
    return bytes(block)


def test_old_format_with_extension_blocks_built_by_hand(tar, tmp_path):
    stretches = [(i * 1000, 10) for i in range(30)]
    data = b"".join(b"%010d" % i for i in range(30))
    archive = (old_sparse(b"f", stretches[:4], 30000, 300, extended=True)
               + extension(stretches[4:25], more=True) + extension(stretches[25:])
               + data_blocks(data) + entry(b"after", b"a") + end_of_archive())
    (tmp_path / "a.tar").write_bytes(archive)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xvvf", "../a.tar", cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert r.out.splitlines()[0].split()[2] == b"30000"
    expected = bytearray(30000)
    for i, (offset, _) in enumerate(stretches):
        expected[offset:offset + 10] = b"%010d" % i
    assert (out / "f").read_bytes() == bytes(expected)
    assert (out / "after").read_bytes() == b"a"


def pax_sparse(records, name=b"GNUSparseFile.0/f", data=b""):
    return pax_header(*records) + header(name=name, size=len(data)) + data_blocks(data)


MAP_1_0 = [("GNU.sparse.major", 1), ("GNU.sparse.minor", 0), ("GNU.sparse.name", "f")]


@pytest.mark.parametrize("parts", [
    pytest.param(old_sparse(b"f", [(0, 10), (5, 10)], 100, 20) + data_blocks(b"x" * 20),
                 id="old-overlapping"),
    pytest.param(old_sparse(b"f", [(0, 10), (95, 10)], 100, 20) + data_blocks(b"x" * 20),
                 id="old-past-the-end"),
    pytest.param(old_sparse(b"f", [(0, 10)], 100, 11) + data_blocks(b"x" * 11),
                 id="old-more-data-than-stretches"),
    pytest.param(old_sparse(b"f", [(50, 10), (0, 10)], 100, 20) + data_blocks(b"x" * 20),
                 id="old-out-of-order"),
    pytest.param(pax_sparse([("GNU.sparse.size", 100), ("GNU.sparse.numblocks", 2),
                             ("GNU.sparse.map", "0,10")], data=b"x" * 10), id="0.1-count"),
    pytest.param(pax_sparse([("GNU.sparse.map", "0,10")], data=b"x" * 10),
                 id="0.1-no-real-size"),
    pytest.param(pax_sparse([("GNU.sparse.size", 100), ("GNU.sparse.offset", 0)], data=b""),
                 id="0.0-offset-without-length"),
    pytest.param(pax_sparse(MAP_1_0 + [("GNU.sparse.realsize", 100)],
                            data=data_blocks(b"1\n0\nx\n") + b"x" * 10), id="1.0-not-a-number"),
    pytest.param(pax_sparse(MAP_1_0 + [("GNU.sparse.realsize", 100)],
                            data=data_blocks(b"1\n0\n10\n") + b"x" * 11), id="1.0-data-left-over"),
    pytest.param(pax_sparse(MAP_1_0 + [("GNU.sparse.realsize", 100)], data=b"1\n0\n"),
                 id="1.0-map-runs-past-the-data"),
    pytest.param(pax_sparse(MAP_1_0, data=data_blocks(b"0\n")), id="1.0-no-real-size"),
])
@pytest.mark.parametrize("letters", ["tf", "xf"])
def test_damaged_map_ends_the_run(tar, tmp_path, parts, letters):
    (tmp_path / "a.tar").write_bytes(entry(b"before") + parts + entry(b"after") + end_of_archive())
    out = tmp_path / "out"
    out.mkdir()
    r = tar(letters, "../a.tar", cwd=out)
    assert (r.rc, r.out, r.err) == (1, b"before\n" if letters == "tf" else b"", DAMAGED)
    assert sorted(os.listdir(out)) == (["before"] if letters == "xf" else [])


def test_extension_block_cut_short(tar, tmp_path):
    (tmp_path / "a.tar").write_bytes(old_sparse(b"f", [(0, 1)] * 4, 100, 4, extended=True)
                                     + b"\0" * 100)
    r = tar("tf", str(tmp_path / "a.tar"))
    assert (r.rc, r.err) == (1, b"unexpected end of tar file\n")


def test_layout_of_a_later_version_is_refused(tar, tmp_path):
    packed = b"not the file" * 50
    parts = (pax_sparse([("GNU.sparse.major", 2), ("GNU.sparse.minor", 0),
                         ("GNU.sparse.name", "f"), ("GNU.sparse.realsize", 99999)], data=packed)
             + entry(b"after", b"a"))
    (tmp_path / "a.tar").write_bytes(parts + end_of_archive())
    r = tar("tvf", str(tmp_path / "a.tar"))
    assert (r.rc, r.err) == (0, b"")
    assert [line.split(None, 5)[2::3] for line in r.out.splitlines()] == [[b"99999", b"f"],
                                                                          [b"1", b"after"]]
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", "../a.tar", cwd=out)
    assert (r.rc, r.err) == (1, b'Could not extract "f": Operation not supported\n')
    assert sorted(os.listdir(out)) == ["after"]
