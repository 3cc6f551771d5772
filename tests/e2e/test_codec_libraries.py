"""The codec libraries are loaded when a stream of their format starts: a run that needs none
of them starts without them, and one whose library is missing says which and stops, before
anything is extracted or created. A library is hidden by mounting /dev/null over it in a
mount namespace of the run's own (root, and a system that allows it; skipped otherwise)."""
import re
import shutil
import subprocess

import pytest

from tarenv import TAR_BIN

pytestmark = pytest.mark.posix_only("the Windows program has its codecs built in")

# The libraries by the file names the program loads them by (the build's defaults).
ZLIB, ISAL, BZIP2, XZ, ZSTD = "libz.so.1", "libisal.so.2", "libbz2.so.1.0", "liblzma.so.5", \
    "libzstd.so.1"
LZ4, LZIP = "liblz4.so.1", "liblz.so.1"

# Mounts /dev/null over each file before "--", then runs the command after it.
HIDE = 'while [ "$1" != -- ]; do mount --bind /dev/null "$1" || exit 125; shift; done; ' \
       'shift; exec "$@"'


def library_files(names):
    """The files the dynamic loader finds for `names`, from its cache."""
    listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    files = []
    for line in listing.splitlines():
        name, _, path = line.strip().partition(" => ")
        if name.split(" ")[0] in names:
            files.append(path)
    return files


@pytest.fixture(scope="module")
def hidden():
    """Runs the program with the named libraries hidden: (rc, stdout, stderr)."""
    if shutil.which("unshare") is None or shutil.which("ldconfig") is None:
        pytest.skip("unshare or ldconfig is not installed")
    linked = subprocess.run(["ldd", TAR_BIN], capture_output=True, text=True).stdout
    if any(name in linked for name in (ZLIB, ISAL, BZIP2, XZ, ZSTD, LZ4, LZIP)):
        pytest.skip("this build links its codec libraries (TAR_LOAD_CODECS=OFF)")
    probe = subprocess.run(["unshare", "--mount", "sh", "-c", HIDE, "sh",
                            *library_files([ZLIB]), "--", "true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("no mount namespace to hide a library in: "
                    + probe.stderr.decode(errors="replace").strip())

    def run(names, *args, cwd):
        files = library_files(names)
        if not files:
            pytest.skip(f"none of {names} is installed")
        proc = subprocess.run(["unshare", "--mount", "sh", "-c", HIDE, "sh", *files, "--",
                               TAR_BIN, *args], cwd=cwd, capture_output=True, timeout=120)
        assert proc.returncode != 125, proc.stderr
        return proc.returncode, proc.stdout, proc.stderr

    return run


@pytest.fixture
def tree(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    (src / "a.txt").write_text("a line of text\n" * 500)
    (src / "b.txt").write_text("another\n")
    return src


def make(tar, tmp_path, name, *letters):
    r = tar(*letters, str(tmp_path / name), "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    return tmp_path / name


def test_a_run_without_compression_needs_no_codec_library(tar, hidden, tmp_path, tree, out):
    archive = make(tar, tmp_path, "plain.tar", "cf")
    rc, listing, err = hidden([ZLIB, ISAL, BZIP2, XZ, ZSTD, LZ4, LZIP], "tf", str(archive), cwd=tmp_path)
    assert (rc, err) == (0, b"")
    assert sorted(listing.decode().split()) == ["src/", "src/a.txt", "src/b.txt"]
    rc, _, err = hidden([ZLIB, ISAL, BZIP2, XZ, ZSTD, LZ4, LZIP], "cf", "again.tar", "src", cwd=tmp_path)
    assert (rc, err) == (0, b"")
    assert (tmp_path / "again.tar").read_bytes() == archive.read_bytes()


@pytest.mark.parametrize("fmt, letters, names, message", [
    ("zstd", ["cf", None, "--zstd"], [ZSTD], rb"zstd: libzstd\.so\.1 cannot be loaded\n"),
    # The inflater is ISA-L's or zlib's, as the build chose: both are hidden.
    ("gzip", ["czf"], [ISAL, ZLIB], rb"gzip: (libisal\.so\.2|libz\.so\.1) cannot be loaded\n"),
    ("bzip2", ["cjf"], [BZIP2], rb"bzip2: libbz2\.so\.1\.0 cannot be loaded\n"),
    ("lz4", ["cf", None, "--lz4"], [LZ4], rb"lz4: liblz4\.so\.1 cannot be loaded\n"),
    ("lzip", ["cf", None, "--lzip"], [LZIP], rb"lzip: liblz\.so\.1 cannot be loaded\n"),
    ("lzma", ["cf", None, "--lzma"], [XZ], rb"lzma: liblzma\.so\.5 cannot be loaded\n"),
])
def test_reading_without_the_library_stops_before_anything_is_extracted(
        tar, hidden, tmp_path, tree, out, fmt, letters, names, message):
    args = [letters[0], str(tmp_path / f"a.{fmt}")] + letters[2:] + ["src"]
    assert tar(*args, cwd=tmp_path).rc == 0
    rc, _, err = hidden(names, "xf", str(tmp_path / f"a.{fmt}"), cwd=out)
    assert rc == 1
    assert re.match(message, err), err
    assert list(out.iterdir()) == []


@pytest.mark.parametrize("letters, names, message", [
    (["cJf"], [XZ], b"xz: liblzma.so.5 cannot be loaded\n"),
    (["czf"], [ZLIB], b"gzip: libz.so.1 cannot be loaded\n"),
    (["cf", "--zstd"], [ZSTD], b"zstd: libzstd.so.1 cannot be loaded\n"),
    (["cf", "--lz4"], [LZ4], b"lz4: liblz4.so.1 cannot be loaded\n"),
    (["cf", "--lzip"], [LZIP], b"lzip: liblz.so.1 cannot be loaded\n"),
    (["cf", "--lzma"], [XZ], b"lzma: liblzma.so.5 cannot be loaded\n"),
])
def test_creating_without_the_library_stops_before_the_archive_is_made(
        hidden, tmp_path, tree, letters, names, message):
    rc, listing, err = hidden(names, letters[0], "a.tar.x", *letters[1:], "src", cwd=tmp_path)
    assert (rc, listing, err) == (1, b"", message)
    assert not (tmp_path / "a.tar.x").exists()
