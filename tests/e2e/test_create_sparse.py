"""-S on create: a file whose blocks are fewer than its size goes in as a GNU sparse entry,
found with the file system's own map of its data; ours and GNU tar restore it with its
holes, and without -S it goes in whole."""
import os
import subprocess
import tarfile

import pytest

from conftest import TAR_BIN

pytestmark = pytest.mark.posix_only("holes found with SEEK_DATA")

MIB = 1024 * 1024


def make_sparse(path, size, stretches):
    """A file of `size` bytes with data only at `stretches` (offset, length)."""
    with open(path, "wb") as f:
        f.truncate(size)
        for i, (offset, length) in enumerate(stretches):
            f.seek(offset)
            f.write(bytes([65 + i % 26]) * length)


def holes_kept(path, size):
    return os.stat(path).st_blocks * 512 < size


LAYOUTS = {
    "middle": (8 * MIB, [(3 * MIB, 64 * 1024)]),
    "data-at-both-ends": (8 * MIB, [(0, 64 * 1024), (8 * MIB - 64 * 1024, 64 * 1024)]),
    "hole-at-the-end": (8 * MIB, [(0, 128 * 1024)]),
    "only-holes": (4 * MIB, []),
    # More stretches than the header holds: extension blocks carry the rest.
    "thirty-stretches": (64 * MIB, [(i * 2 * MIB, 4096) for i in range(30)]),
}


@pytest.fixture
def probe_holes(tmp_path):
    make_sparse(tmp_path / "probe", 4 * MIB, [(MIB, 4096)])
    if not holes_kept(tmp_path / "probe", 4 * MIB):
        pytest.skip("the file system here keeps no holes")


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
def test_sparse_file_archived_as_gnu_sparse_and_restored_with_holes(tar, tmp_path, probe_holes,
                                                                    layout):
    size, stretches = LAYOUTS[layout]
    src = tmp_path / "img"
    make_sparse(src, size, stretches)
    data = src.read_bytes()
    r = tar("-S", "cf", "a.tar", "img", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    # Only the data travels, with the map.
    assert os.path.getsize(tmp_path / "a.tar") < sum(n for _, n in stretches) + 64 * 1024
    with tarfile.open(tmp_path / "a.tar") as archive:
        (member,) = archive.getmembers()
        assert member.type == tarfile.GNUTYPE_SPARSE and member.size == size
        assert archive.extractfile(member).read() == data
    for tool in ([TAR_BIN, "xf"], ["tar", "xf"]):
        out = tmp_path / ("gnu" if tool[0] == "tar" else "ours")
        out.mkdir()
        subprocess.run([*tool, str(tmp_path / "a.tar")], cwd=out, check=True)
        assert (out / "img").read_bytes() == data
        assert holes_kept(out / "img", size)


def test_without_s_the_file_goes_in_whole(tar, tmp_path, probe_holes):
    make_sparse(tmp_path / "img", 4 * MIB, [(MIB, 4096)])
    r = tar("cf", "a.tar", "img", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert os.path.getsize(tmp_path / "a.tar") > 4 * MIB
    with tarfile.open(tmp_path / "a.tar") as archive:
        assert archive.getmembers()[0].type == tarfile.REGTYPE


def test_files_without_holes_stay_regular_with_s(tar, tmp_path):
    (tmp_path / "f").write_bytes(os.urandom(300000))
    r = tar("--sparse", "cf", "a.tar", "f", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    with tarfile.open(tmp_path / "a.tar") as archive:
        member = archive.getmembers()[0]
        assert member.type == tarfile.REGTYPE
        assert archive.extractfile(member).read() == (tmp_path / "f").read_bytes()


def test_hundred_gib_image_with_one_mib_of_data(tar, tmp_path, probe_holes):
    size = 100 * 1024 * MIB
    stretches = [(5 * 1024 * MIB, MIB // 2), (size - MIB // 2, MIB // 2)]
    make_sparse(tmp_path / "disk.img", size, stretches)
    r = tar("-S", "cf", "a.tar", "disk.img", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert os.path.getsize(tmp_path / "a.tar") < 2 * MIB
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", str(tmp_path / "a.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    got = out / "disk.img"
    assert os.path.getsize(got) == size and holes_kept(got, size)
    with open(got, "rb") as f:
        for i, (offset, length) in enumerate(stretches):
            f.seek(offset)
            assert f.read(length) == bytes([65 + i]) * length
        f.seek(50 * 1024 * MIB)
        assert f.read(4096) == bytes(4096)


PAX_VERSIONS = {
    # --sparse-version: the records GNU tar and ours write for each.
    "1.0": {"GNU.sparse.major": "1", "GNU.sparse.minor": "0"},
    "0.1": {"GNU.sparse.size": str(100 * MIB)},
    "0.0": {"GNU.sparse.size": str(100 * MIB)},
}


def image_of_holes(path):
    """100 MiB with three small writes, the last at the very end."""
    with open(path, "wb") as f:
        f.truncate(100 * MIB)
        for offset, data in [(1000, b"hello"), (50_000_000, b"middle"), (100 * MIB - 3, b"end")]:
            f.seek(offset)
            f.write(data)


@pytest.mark.parametrize("version", sorted(PAX_VERSIONS))
@pytest.mark.parametrize("writer,reader", [("ours", "ours"), ("ours", "gnu"), ("gnu", "ours")])
def test_pax_sparse_versions_travel_both_ways_with_gnu_tar(tar, tmp_path, probe_holes, version,
                                                          writer, reader):
    (tmp_path / "d").mkdir()
    image_of_holes(tmp_path / "d" / "img")
    archive = str(tmp_path / "a.tar")
    args = ["-S", "--format=pax"] + ([] if version == "1.0" else [f"--sparse-version={version}"])
    if writer == "ours":
        r = tar(*args, "cf", archive, "d/img", cwd=tmp_path)
        assert (r.rc, r.err) == (0, b"")
    else:
        subprocess.run(["tar", *args, "-cf", archive, "d/img"], cwd=tmp_path, check=True)
    assert os.path.getsize(archive) < 64 * 1024
    with tarfile.open(archive) as t:
        (member,) = t.getmembers()
        records = member.pax_headers
    for key, value in PAX_VERSIONS[version].items():
        assert records[key] == value
    if version != "0.0":
        assert records["GNU.sparse.name"] == "d/img"
    out = tmp_path / "out"
    out.mkdir()
    if reader == "ours":
        r = tar("xf", archive, cwd=out)
        assert (r.rc, r.err) == (0, b"")
    else:
        subprocess.run(["tar", "-xf", archive], cwd=out, check=True)
    assert os.listdir(out / "d") == ["img"]
    restored = out / "d" / "img"
    assert restored.read_bytes() == (tmp_path / "d" / "img").read_bytes()
    assert holes_kept(restored, 100 * MIB)


def test_ours_writes_what_gnu_tar_writes_for_version_1(tar, tmp_path, probe_holes):
    image_of_holes(tmp_path / "img")
    r = tar("-S", "--format=pax", "cf", "ours.tar", "img", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    subprocess.run(["tar", "-S", "--format=pax", "-cf", "gnu.tar", "img"], cwd=tmp_path,
                   check=True)
    # The same map opens the data, and the same stretches follow.
    with tarfile.open(tmp_path / "ours.tar") as ours, tarfile.open(tmp_path / "gnu.tar") as gnu:
        (a,), (b,) = ours.getmembers(), gnu.getmembers()
        assert a.size == b.size
        assert ours.extractfile(a).read() == gnu.extractfile(b).read()


@pytest.mark.parametrize("value", ["2.0", "1.1", "x", ""])
def test_unknown_sparse_version_is_refused(tar, value):
    r = tar(f"--sparse-version={value}", "-S", "--format=pax", "cf", "/dev/null", "/dev/null")
    assert r.rc != 0
    assert r.err.startswith(b'tar: invalid value in "--sparse-version=%s"\n' % value.encode())
