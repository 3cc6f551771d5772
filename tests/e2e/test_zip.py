"""Zip archives read as archives: what Python's zipfile, Info-ZIP's zip and bsdtar write is
listed and extracted (from a file through the central directory, from standard input through
the local headers), with member operands, --strip-components, --exclude and O; zip64, UTF-8
names, data descriptors; members that cannot be read; damage; hostile names and links."""
import io
import os
import shutil
import stat
import subprocess
import zipfile

import pytest

from tarenv import TAR_BIN

pytestmark = pytest.mark.posix_only("symbolic links and Unix modes in the archives")

MTIME = 1700000000  # 2023-11-14 22:13:20 UTC


def needs(tool):
    if shutil.which(tool) is None:
        pytest.skip(f"{tool} is not installed")


@pytest.fixture
def tree(tmp_path):
    src = tmp_path / "src"
    (src / "sub").mkdir(parents=True)
    (src / "text.txt").write_bytes(b"some text that compresses\n" * 500)
    (src / "sub" / "random.bin").write_bytes(os.urandom(150000))
    (src / "empty").write_bytes(b"")
    (src / "run.sh").write_bytes(b"#!/bin/sh\necho hi\n")
    os.chmod(src / "run.sh", 0o755)
    os.symlink("text.txt", src / "link")
    for path in [*src.rglob("*"), src]:
        os.utime(path, (MTIME, MTIME), follow_symlinks=False)
    return src


def zip_info(name, mode, method=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name, date_time=(2023, 11, 14, 22, 13, 20))
    info.create_system = 3
    info.external_attr = mode << 16
    info.compress_type = method
    return info


def python_zip(tree, path, method=zipfile.ZIP_DEFLATED, force_zip64=False):
    """The tree as Python's zipfile writes it, modes and the link in the attributes."""
    with zipfile.ZipFile(path, "w") as archive:
        for item in sorted([tree, *tree.rglob("*")]):
            name = str(item.relative_to(tree.parent))
            st = os.lstat(item)
            if stat.S_ISDIR(st.st_mode):
                archive.writestr(zip_info(name + "/", st.st_mode, zipfile.ZIP_STORED), b"")
            elif stat.S_ISLNK(st.st_mode):
                archive.writestr(zip_info(name, st.st_mode, zipfile.ZIP_STORED),
                                 os.readlink(item))
            else:
                with archive.open(zip_info(name, st.st_mode, method), "w",
                                  force_zip64=force_zip64) as out:
                    out.write(item.read_bytes())


def make(writer, tree, path):
    cwd = tree.parent
    if writer == "python-deflate":
        python_zip(tree, path)
    elif writer == "python-stored":
        python_zip(tree, path, zipfile.ZIP_STORED)
    elif writer == "python-zip64":
        python_zip(tree, path, force_zip64=True)
    elif writer == "info-zip":
        needs("zip")
        subprocess.run(["zip", "-q", "-r", "-y", str(path), "src"], cwd=cwd, check=True)
    elif writer == "bsdtar":
        needs("bsdtar")
        subprocess.run(["bsdtar", "--format", "zip", "-cf", str(path), "src"], cwd=cwd,
                       check=True)
    return path.read_bytes()


WRITERS = ["python-deflate", "python-stored", "python-zip64", "info-zip", "bsdtar"]


def names_of(listing):
    return sorted(n.rstrip("/") for n in listing.decode().splitlines())


@pytest.mark.parametrize("writer", WRITERS)
def test_a_zip_file_lists_and_extracts_whole(tar, tmp_path, tree, writer, out):
    path = tmp_path / "a.zip"
    make(writer, tree, path)
    with zipfile.ZipFile(path) as archive:
        expected = sorted(n.rstrip("/") for n in archive.namelist())
    r = tar("tf", str(path))
    assert (r.rc, r.err) == (0, b"")
    assert names_of(r.out) == expected
    r = tar("xf", str(path), cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    got = out / "src"
    assert (got / "text.txt").read_bytes() == (tree / "text.txt").read_bytes()
    assert (got / "sub" / "random.bin").read_bytes() == (tree / "sub" / "random.bin").read_bytes()
    assert (got / "empty").read_bytes() == b""
    assert os.readlink(got / "link") == "text.txt"
    assert stat.S_IMODE(os.stat(got / "run.sh").st_mode) == 0o755
    assert stat.S_IMODE(os.stat(got / "text.txt").st_mode) == 0o644
    # The extended-timestamp field's time where the writer gives one, else the DOS time
    # (Python's, read as local time: the tests run in UTC).
    assert os.stat(got / "text.txt").st_mtime == MTIME


@pytest.mark.parametrize("writer", WRITERS)
def test_a_zip_on_standard_input_is_read_by_its_local_headers(tar, tmp_path, tree, writer, out):
    data = make(writer, tree, tmp_path / "a.zip")
    r = tar("xf", "-", input=data, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    # No central directory yet: files and directories, no modes nor links.
    assert (out / "src" / "text.txt").read_bytes() == (tree / "text.txt").read_bytes()
    assert (out / "src" / "sub" / "random.bin").read_bytes() == \
        (tree / "sub" / "random.bin").read_bytes()
    r = tar("tf", "-", input=data)
    assert (r.rc, r.err) == (0, b"")
    with zipfile.ZipFile(tmp_path / "a.zip") as archive:
        assert names_of(r.out) == sorted(n.rstrip("/") for n in archive.namelist())


@pytest.mark.parametrize("method", [zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED],
                         ids=["deflate", "stored"])
def test_data_descriptors_of_an_unseekable_writer(tar, tmp_path, out, method):
    # Python writes sizes and CRC after the data when it cannot go back; stored data from a
    # stream end at the descriptor that counts them (a signature inside is data).
    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.data = bytearray()

        def writable(self):
            return True

        def write(self, b):
            self.data += b
            return len(b)

    sink = Unseekable()
    payload = os.urandom(70000) + b"PK\x07\x08" + b"\0" * 12 + b"tail" * 10000
    with zipfile.ZipFile(sink, "w", method) as archive:
        archive.writestr("d/one", payload)
        archive.writestr("d/two", b"")
        archive.writestr("three", b"3" * 1000)
    data = bytes(sink.data)
    (tmp_path / "dd.zip").write_bytes(data)
    for how in ("file", "stdin"):
        dest = out / how
        dest.mkdir()
        args = ("xf", str(tmp_path / "dd.zip")) if how == "file" else ("xf", "-")
        r = tar(*args, input=data if how == "stdin" else None, cwd=dest)
        assert (r.rc, r.err) == (0, b"")
        assert (dest / "d" / "one").read_bytes() == payload
        assert (dest / "d" / "two").read_bytes() == b""
        assert (dest / "three").read_bytes() == b"3" * 1000


def test_utf8_names(tar, tmp_path, out):
    path = tmp_path / "u.zip"
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("caf\u00e9/\u65e5\u672c.txt", b"x")
    with zipfile.ZipFile(path) as archive:
        assert archive.infolist()[0].flag_bits & 0x800
    r = tar("xf", str(path), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert (out / "caf\u00e9" / "\u65e5\u672c.txt").read_bytes() == b"x"


@pytest.mark.parametrize("args,made", [
    (["src/text.txt"], ["src/text.txt"]),
    (["src/sub"], ["src/sub/random.bin"]),
    (["--strip-components=1"], ["text.txt", "sub/random.bin", "run.sh"]),
    (["--exclude=*.bin"], ["src/text.txt", "src/run.sh"]),
])
def test_members_strip_and_exclude(tar, tmp_path, tree, out, args, made):
    path = tmp_path / "a.zip"
    make("python-deflate", tree, path)
    r = tar("xf", str(path), *args, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    for name in made:
        assert (out / name).is_file()
    if args[0].startswith("--exclude"):
        assert not (out / "src" / "sub" / "random.bin").exists()
    if args == ["src/text.txt"]:
        assert sorted(p.name for p in (out / "src").iterdir()) == ["text.txt"]


def test_to_standard_output_and_a_missing_member(tar, tmp_path, tree):
    path = tmp_path / "a.zip"
    make("info-zip", tree, path)
    r = tar("xOf", str(path), "src/text.txt")
    assert (r.rc, r.out, r.err) == (0, (tree / "text.txt").read_bytes(), b"")
    r = tar("tf", str(path), "src/nothing")
    assert (r.rc, r.out, r.err) == (1, b"", b"tar: src/nothing: Not found in archive\n")


def test_members_that_cannot_be_read_are_named(tar, tmp_path, out):
    path = tmp_path / "m.zip"
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("ok", b"fine")
        archive.writestr("b.bz2", b"b" * 1000, compress_type=zipfile.ZIP_BZIP2)
        archive.writestr("l.lzma", b"l" * 1000, compress_type=zipfile.ZIP_LZMA)
        archive.writestr("also-ok", b"fine too")
    r = tar("xf", str(path), cwd=out)
    assert r.rc == 1
    assert r.err == (b"tar: b.bz2: zip compression method bzip2 is not supported\n"
                     b"tar: l.lzma: zip compression method lzma is not supported\n")
    assert (out / "ok").read_bytes() == b"fine"
    assert (out / "also-ok").read_bytes() == b"fine too"
    assert not (out / "b.bz2").exists()
    # Listed, and reported, in list mode.
    r = tar("tf", str(path))
    assert (r.rc, r.out) == (1, b"ok\nb.bz2\nl.lzma\nalso-ok\n")


def test_an_encrypted_member_is_named(tar, tmp_path, tree, out):
    needs("zip")
    subprocess.run(["zip", "-q", "-P", "secret", str(tmp_path / "e.zip"), "src/text.txt"],
                   cwd=tmp_path, check=True)
    r = tar("xf", str(tmp_path / "e.zip"), cwd=out)
    assert (r.rc, r.err) == (1, b"tar: src/text.txt: encrypted zip member, not read\n")
    assert not (out / "src" / "text.txt").exists()


def test_damage_is_found(tar, tmp_path, out):
    path = tmp_path / "s.zip"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("f", b"A" * 5000)
        archive.writestr("g", b"B" * 10)
    data = bytearray(path.read_bytes())
    at = data.index(b"A" * 100) + 50
    data[at] ^= 1
    (tmp_path / "crc.zip").write_bytes(bytes(data))
    r = tar("xf", str(tmp_path / "crc.zip"), cwd=out)
    assert (r.rc, r.err) == (1, b"tar: f: zip member's CRC does not match (damaged archive)\n")
    assert (out / "g").read_bytes() == b"B" * 10
    # Cut inside the first member's data: no end record, the local headers are read.
    cut = bytes(path.read_bytes()[:2000])
    (tmp_path / "cut.zip").write_bytes(cut)
    for args, given in ((("tf", str(tmp_path / "cut.zip")), None), (("tf", "-"), cut)):
        r = tar(*args, input=given)
        assert r.rc == 1
        assert r.err.endswith(b"tar: f: damaged zip archive\n")


def test_an_empty_zip(tar, tmp_path):
    path = tmp_path / "empty.zip"
    with zipfile.ZipFile(path, "w"):
        pass
    r = tar("tf", str(path))
    assert (r.rc, r.out, r.err) == (0, b"", b"")


def hostile_zip(path, members):
    with zipfile.ZipFile(path, "w") as archive:
        for name, mode, data in members:
            archive.writestr(zip_info(name, mode, zipfile.ZIP_STORED), data)


@pytest.mark.parametrize("members", [
    [("../escaped", 0o100644, b"x")],
    [("{top}/escaped", 0o100644, b"x")],
    [("a/../../escaped", 0o100644, b"x")],
    [("l", 0o120777, b".."), ("l/escaped", 0o100644, b"x")],
    [("l", 0o120777, b"{top}"), ("l/escaped", 0o100644, b"x")],
], ids=["dot-dot", "absolute", "dot-dot-inside", "link-to-parent", "link-to-absolute"])
def test_hostile_names_stay_inside(tar, tmp_path, members):
    # {top} is the directory above the extraction directory, named absolutely.
    top = tmp_path / "deep"
    out = top / "out"
    out.mkdir(parents=True)
    given = [(name.replace("{top}", str(top)), mode, data.replace(b"{top}", bytes(top)))
             for name, mode, data in members]
    hostile_zip(tmp_path / "h.zip", given)
    r = tar("xf", str(tmp_path / "h.zip"), cwd=out)
    assert not (top / "escaped").exists()
    assert not (tmp_path / "escaped").exists()
    # The same rules as for a tar's entries: an absolute name is made inside.
    if given[0][0].startswith("/"):
        assert r.rc == 0
        assert (out / str(top).lstrip("/") / "escaped").read_bytes() == b"x"
    else:
        assert r.rc == 1


def test_a_zip_on_a_pipe_is_read_to_its_end(tmp_path):
    # The writer of the pipe is not cut off after the last member: the central directory
    # that follows (here larger than a pipe holds) is read too.
    path = tmp_path / "many.zip"
    with zipfile.ZipFile(path, "w") as archive:
        for i in range(4000):
            archive.writestr("member-with-a-long-name-%04d" % i, b"")
    writer = subprocess.Popen(["cat", str(path)], stdout=subprocess.PIPE)
    reader = subprocess.run([TAR_BIN, "tf", "-"], stdin=writer.stdout, capture_output=True)
    writer.stdout.close()
    assert (reader.returncode, writer.wait()) == (0, 0)
    assert reader.stdout.count(b"\n") == 4000
