"""Where the two platforms differ: what each cannot hold, the texts of its runtime in the
reports, and the names and attributes it archives."""
import os
import tarfile

import pytest

from tarblock import end_of_archive, entry, header
from tarenv import error_text, on_windows, symlinks_made

MTIME = 1142328413
# Bytes that text-mode descriptors would change: LF, CR LF, and ^Z (end of a text file).
BINARY = b"b\n\r\n\x1a."


@pytest.mark.parametrize("fields,action,made_on_linux", [
    (dict(typeflag=b"1", linkname=b"f.txt"), b"create link", True),
    (dict(typeflag=b"2", linkname=b"f.txt"), b"create symlink", True),
    (dict(typeflag=b"6"), b"mknod", True),
    (dict(typeflag=b"3", devmajor=1, devminor=3), b"mknod", False),
    (dict(typeflag=b"4", devmajor=8, devminor=0), b"mknod", False),
])
def test_links_fifos_and_devices(tar, tmp_path, fields, action, made_on_linux):
    # Linux makes links and FIFOs; Windows makes hard links, and symbolic links where the
    # system lets it. Devices are never made.
    data = (entry(b"f.txt", b"f") + header(name=b"x", **fields) + entry(b"next", b"n")
            + end_of_archive())
    (tmp_path / "a.tar").write_bytes(data)
    r = tar("xf", "a.tar", cwd=tmp_path)
    made = made_on_linux and (not on_windows() or action == b"create link" or
                              (action == b"create symlink" and symlinks_made()))
    if made:
        assert (r.rc, r.err) == (0, b"")
        assert os.path.lexists(tmp_path / "x")
    else:
        # Windows without the right to make links says so; wine makes none at all.
        reasons = [error_text("not supported")]
        if action == b"create symlink":
            reasons.append(error_text("not permitted"))
        assert r.rc == 1
        assert r.err in [b'Could not %s "x": %s\n' % (action, reason) for reason in reasons]
        assert not os.path.lexists(tmp_path / "x")
    assert (tmp_path / "next").read_bytes() == b"n"


def test_file_over_a_directory(tar, tmp_path):
    (tmp_path / "d").mkdir()
    (tmp_path / "d" / "keep").write_bytes(b"keep")
    data = entry(b"d", b"lost") + entry(b"after", b"kept") + end_of_archive()
    (tmp_path / "a.tar").write_bytes(data)
    r = tar("xf", "a.tar", cwd=tmp_path)
    assert (r.rc, r.err) == (1, b'Could not create file "d": %s\n' % error_text("is a directory"))
    assert (tmp_path / "after").read_bytes() == b"kept"


def test_extracted_file_gets_the_entry_time(tar, tmp_path):
    (tmp_path / "a.tar").write_bytes(entry(b"f", b"data", mtime=MTIME) + end_of_archive())
    r = tar("xf", "a.tar", cwd=tmp_path)
    assert r.rc == 0
    assert os.stat(tmp_path / "f").st_mtime == MTIME


# Names that Windows reads as something else: devices in any directory and with any
# extension, data streams after a ':', and names it trims at their last dot or blank. An
# entry's data must never go there (it would be lost, or land in another file, while the run
# reports success). On Linux they are ordinary names.
@pytest.mark.parametrize("name", ["NUL", "nul.txt", "aux", "sub/COM1", "CON", "LPT9.tar.gz",
                                  "con .txt", "CONOUT$", "f.txt:stream", "sub/x:y", "dot.",
                                  "blank ", "dir./f"])
def test_names_windows_reads_as_something_else(tar, tmp_path, name):
    data = entry(name.encode(), b"data") + entry(b"after", b"kept") + end_of_archive()
    (tmp_path / "a.tar").write_bytes(data)
    r = tar("xf", "a.tar", cwd=tmp_path)
    assert (tmp_path / "after").read_bytes() == b"kept"
    if on_windows():
        assert (r.rc, r.err) == (
            1, b'Could not extract "%s": %s\n' % (name.encode(), error_text("not permitted")))
        assert sorted(os.listdir(tmp_path)) == ["a.tar", "after"]
    else:
        assert (r.rc, r.err) == (0, b"")
        assert (tmp_path / name).read_bytes() == b"data"


@pytest.fixture
def tree(tmp_path):
    src = tmp_path / "src"
    (src / "sub" / "deeper").mkdir(parents=True)
    (src / "empty").mkdir()
    (src / "a.txt").write_bytes(b"a" * 700)
    (src / "sub" / "b.txt").write_bytes(BINARY)
    (src / "sub" / "deeper" / "c.txt").write_bytes(b"")
    for path in [src / "a.txt", src / "sub" / "b.txt", src / "sub" / "deeper" / "c.txt"]:
        os.utime(path, (MTIME, MTIME))
    return tmp_path


def test_created_archive_names_modes_and_round_trip(tar, tree):
    r = tar("cf", "a.tar", "src", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    with tarfile.open(tree / "a.tar") as archive:
        members = {m.name: m for m in archive.getmembers()}
    # The operand has an entry of its own; names below it are joined with '/' on both
    # platforms.
    assert set(members) == {"src", "src/a.txt", "src/sub", "src/empty", "src/sub/b.txt",
                            "src/sub/deeper", "src/sub/deeper/c.txt"}
    if on_windows():
        # The runtime knows only the read-only flag: files rw for all, directories rwx (the
        # directory's mode field keeps its type bits).
        assert {m.mode for m in members.values() if m.isfile()} == {0o666}
        assert {m.mode for m in members.values() if m.isdir()} == {0o40777}
        assert {(m.uid, m.gid) for m in members.values()} == {(0, 0)}
    assert members["src/a.txt"].mtime == MTIME

    # The same program reads its own names back into the same tree.
    out = tree / "out"
    out.mkdir()
    r = tar("xf", "../a.tar", cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert (out / "src" / "a.txt").read_bytes() == b"a" * 700
    assert (out / "src" / "sub" / "b.txt").read_bytes() == BINARY
    assert (out / "src" / "sub" / "deeper" / "c.txt").read_bytes() == b""
    assert (out / "src" / "empty").is_dir()
    assert os.stat(out / "src" / "sub" / "b.txt").st_mtime == MTIME


def test_archive_on_standard_output_is_the_file_byte_for_byte(tar, tree):
    # Standard output is binary: no LF becomes CR LF, neither in data nor in headers.
    assert tar("cf", "a.tar", "src", cwd=tree).rc == 0
    r = tar("cf", "-", "src", cwd=tree)
    assert r.rc == 0
    assert r.out == (tree / "a.tar").read_bytes()
