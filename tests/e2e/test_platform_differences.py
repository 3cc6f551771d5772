"""Extraction where the two platforms differ: what each cannot hold, and the texts of its
runtime in the reports."""
import os

import pytest

from tarblock import end_of_archive, entry, header
from tarenv import error_text, on_windows

MTIME = 1142328413


@pytest.mark.parametrize("fields,action", [
    (dict(typeflag=b"1", linkname=b"f.txt"), b"create link"),
    (dict(typeflag=b"2", linkname=b"f.txt"), b"create symlink"),
    (dict(typeflag=b"3", devmajor=1, devminor=3), b"mknod"),
    (dict(typeflag=b"4", devmajor=8, devminor=0), b"mknod"),
    (dict(typeflag=b"6"), b"mknod"),
])
def test_entries_that_are_not_created(tar, tmp_path, fields, action):
    data = header(name=b"x", **fields) + entry(b"next", b"n") + end_of_archive()
    (tmp_path / "a.tar").write_bytes(data)
    r = tar("xf", "a.tar", cwd=tmp_path)
    assert (r.rc, r.err) == (
        0, b'Could not %s "x": %s\n' % (action, error_text("not supported")))
    assert not os.path.lexists(tmp_path / "x")
    assert (tmp_path / "next").read_bytes() == b"n"


def test_file_over_a_directory(tar, tmp_path):
    (tmp_path / "d").mkdir()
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


# On Windows these names open devices in any directory; an entry's data must never go there
# (it would be lost while the run reports success). On Linux they are ordinary names.
@pytest.mark.parametrize("name", ["NUL", "nul.txt", "aux", "sub/COM1", "CON"])
def test_device_names(tar, tmp_path, name):
    data = entry(name.encode(), b"data") + entry(b"after", b"kept") + end_of_archive()
    (tmp_path / "a.tar").write_bytes(data)
    r = tar("xf", "a.tar", cwd=tmp_path)
    assert (tmp_path / "after").read_bytes() == b"kept"
    if on_windows():
        assert r.rc == 1
        assert r.err.startswith(b'Could not create file "%s": ' % name.encode())
        assert not os.path.lexists(tmp_path / name)
    else:
        assert (r.rc, r.err) == (0, b"")
        assert (tmp_path / name).read_bytes() == b"data"
