"""gzip, bzip2, xz and zstd in and out: archives written by every peer are read, archives
written here are read by every peer and the format's own tool; standard input; cut and
damaged streams; members one after another; the same bytes whatever the thread count."""
import gzip
import os
import shutil
import subprocess
import tarfile

import pytest

from tarenv import on_windows

FORMATS = {
    # name: (letters to create, GNU tar option, magic, the tool's test command)
    "gzip": (["czf"], "-z", b"\x1f\x8b", ["gzip", "-t"]),
    "bzip2": (["cjf"], "-j", b"BZh", ["bzip2", "-t"]),
    "xz": (["cJf"], "-J", b"\xfd7zXZ\x00", ["xz", "-t"]),
    "zstd": (["cf", None, "--zstd"], "--zstd", b"\x28\xb5\x2f\xfd", ["zstd", "-q", "-t"]),
}
MESSAGE = {
    # The damage lands in stored blocks (the tree's data do not compress), where the CRC
    # finds it; in the few bytes of a block's header it is bad data.
    "gzip": (b"gzip: the data's CRC does not match (damaged archive)\n", b"inflate error -3\n"),
    "bzip2": b"bzip2: data integrity error\n",
    "xz": b"xz: compressed data is corrupt\n",
}


def needs(tool):
    if shutil.which(tool) is None:
        pytest.skip(f"{tool} is not installed")


@pytest.fixture
def tree(tmp_path):
    src = tmp_path / "src"
    (src / "sub").mkdir(parents=True)
    for i in range(40):
        (src / f"text{i}.txt").write_text("line %d of a text that compresses\n" % i * 200)
    (src / "sub" / "random.bin").write_bytes(os.urandom(300000))
    (src / "empty").write_bytes(b"")
    return src


def names_of(listing):
    return sorted(n.rstrip("/") for n in listing.decode().splitlines())


def create(tar, tmp_path, fmt, name, *extra):
    letters = FORMATS[fmt][0]
    args = [letters[0], str(tmp_path / name)] + letters[2:] + list(extra) + ["src"]
    r = tar(*args, cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    return tmp_path / name


@pytest.mark.parametrize("fmt", FORMATS)
def test_what_we_write_every_peer_reads(tar, tmp_path, tree, fmt):
    path = create(tar, tmp_path, fmt, "a.tar.x")
    data = path.read_bytes()
    assert data.startswith(FORMATS[fmt][2])
    needs(FORMATS[fmt][3][0])
    subprocess.run(FORMATS[fmt][3] + [str(path)], check=True)
    ours = names_of(tar("tf", str(path)).out)
    gnu = subprocess.run(["tar", "-tf", str(path)], capture_output=True, check=True)
    assert names_of(gnu.stdout) == ours
    if shutil.which("bsdtar"):
        bsd = subprocess.run(["bsdtar", "-tf", str(path)], capture_output=True, check=True)
        assert names_of(bsd.stdout) == ours
    if fmt != "zstd":  # Python's tarfile has no zstd
        with tarfile.open(path) as archive:
            assert sorted(m.name for m in archive.getmembers()) == ours
    # And GNU tar extracts it whole.
    out = tmp_path / "gnu-out"
    out.mkdir()
    subprocess.run(["tar", "-xf", str(path), "-C", str(out)], check=True)
    assert (out / "src" / "sub" / "random.bin").read_bytes() == \
        (tree / "sub" / "random.bin").read_bytes()


@pytest.mark.parametrize("peer", ["gnu", "bsdtar"])
@pytest.mark.parametrize("fmt", FORMATS)
def test_what_peers_write_we_read_from_a_file_and_standard_input(tar, tmp_path, tree, fmt,
                                                                 peer):
    needs(FORMATS[fmt][3][0])
    path = tmp_path / "peer.tar.x"
    if peer == "gnu":
        cmd = ["tar", FORMATS[fmt][1], "-cf", str(path), "src"]
    else:
        needs("bsdtar")
        cmd = ["bsdtar", {"gzip": "-z", "bzip2": "-j", "xz": "-J", "zstd": "--zstd"}[fmt],
               "-cf", str(path), "src"]
    subprocess.run(cmd, cwd=tmp_path, check=True)
    for how in ("file", "stdin"):
        out = tmp_path / f"out-{how}"
        out.mkdir()
        if how == "file":
            r = tar("xf", str(path), cwd=out)
        else:
            r = tar("xf", "-", cwd=out, input=path.read_bytes())
        assert (r.rc, r.err) == (0, b"")
        assert (out / "src" / "text7.txt").read_bytes() == (tree / "text7.txt").read_bytes()
        assert (out / "src" / "sub" / "random.bin").read_bytes() == \
            (tree / "sub" / "random.bin").read_bytes()


@pytest.mark.parametrize("name,magic", [
    ("a.tar.gz", b"\x1f\x8b"), ("a.tgz", b"\x1f\x8b"), ("a.tar.bz2", b"BZh"),
    ("a.tar.xz", b"\xfd7zXZ"), ("a.tar.zst", b"\x28\xb5\x2f\xfd"), ("a.tar", b"src"),
])
def test_a_takes_the_format_from_the_suffix(tar, tmp_path, tree, name, magic):
    r = tar("caf", name, "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert (tmp_path / name).read_bytes().startswith(magic)


def test_a_gz_name_without_a_letter_is_a_plain_archive(tar, tmp_path, tree):
    r = tar("cf", "a.tar.gz", "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert (tmp_path / "a.tar.gz").read_bytes().startswith(b"src")


# A known name alone is the built-in encoder; a path or a name with arguments is run.
RUNS_PROGRAMS = pytest.mark.posix_only("-I runs a program on Linux only")


@pytest.mark.parametrize("program,magic", [
    ("gzip", b"\x1f\x8b"),
    pytest.param("/usr/bin/xz", b"\xfd7zXZ", marks=RUNS_PROGRAMS),
    pytest.param("zstd -19", b"\x28\xb5\x2f\xfd", marks=RUNS_PROGRAMS),
    ("lbzip2", b"BZh")])
def test_compress_program_by_its_name(tar, tmp_path, tree, program, magic):
    r = tar("cf", "a.tar.x", "--use-compress-program", program, "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert (tmp_path / "a.tar.x").read_bytes().startswith(magic)


def test_to_standard_output(tar, tmp_path, tree):
    r = tar("cJf", "-", "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert r.out.startswith(b"\xfd7zXZ")
    back = tar("tf", "-", input=r.out)
    assert (back.rc, back.err) == (0, b"")
    assert "src/sub/random.bin" in names_of(back.out)


@pytest.mark.parametrize("fmt", FORMATS)
def test_the_same_bytes_whatever_the_thread_count(tar, tmp_path, tree, fmt):
    one = create(tar, tmp_path, fmt, "one.x", "--threads=1").read_bytes()
    many = create(tar, tmp_path, fmt, "many.x", "--threads=8").read_bytes()
    assert one == many


def test_gzip_at_the_default_level_is_no_more_than_5_percent_larger(tar, tmp_path, tree):
    plain = tmp_path / "plain.tar"
    assert tar("cf", str(plain), "src", cwd=tmp_path).rc == 0
    reference = len(gzip.compress(plain.read_bytes(), 6))
    ours = len(create(tar, tmp_path, "gzip", "a.tar.gz").read_bytes())
    assert ours <= reference * 1.05


def test_levels(tar, tmp_path, tree):
    fast = create(tar, tmp_path, "gzip", "fast.tar.gz", "--level=1").stat().st_size
    best = create(tar, tmp_path, "gzip", "best.tar.gz", "--level=9").stat().st_size
    assert best < fast


@pytest.mark.parametrize("fmt", FORMATS)
def test_cut_and_damaged_streams_fail(tar, tmp_path, tree, fmt):
    data = create(tar, tmp_path, fmt, "a.tar.x").read_bytes()
    cut = tmp_path / "cut.x"
    cut.write_bytes(data[:-6])  # inside the check value or the stream's end
    r = tar("tf", str(cut))
    assert r.rc == 1
    assert b"unexpected end of compressed input\n" in r.err
    damaged = bytearray(data)
    middle = len(data) // 3
    for i in range(middle, middle + 16):
        damaged[i] ^= 0x55
    (tmp_path / "bad.x").write_bytes(bytes(damaged))
    r = tar("tf", str(tmp_path / "bad.x"))
    assert r.rc == 1
    if fmt == "gzip":
        assert any(m in r.err for m in MESSAGE[fmt])
    elif fmt in MESSAGE:
        assert MESSAGE[fmt] in r.err
    else:
        assert r.err.startswith(b"zstd: ")


@pytest.mark.parametrize("fmt", FORMATS)
def test_members_one_after_another_and_bytes_after_the_last(tar, tmp_path, tree, fmt):
    needs(FORMATS[fmt][3][0])
    plain = tmp_path / "plain.tar"
    assert tar("cf", str(plain), "src", cwd=tmp_path).rc == 0
    data = plain.read_bytes()
    half = len(data) // 2
    tool = FORMATS[fmt][3][0]
    parts = [subprocess.run([tool, "-c"], input=part, capture_output=True, check=True).stdout
             for part in (data[:half], data[half:])]
    path = tmp_path / "two.x"
    path.write_bytes(parts[0] + parts[1] + b"junk after the last member")
    r = tar("tf", str(path))
    assert (r.rc, r.err) == (0, b"")
    assert names_of(r.out) == names_of(tar("tf", str(plain)).out)
