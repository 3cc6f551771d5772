"""Entry names in extraction: on Windows '\\' separates components and a drive prefix or a
leading '\\' makes a name absolute, so both are stripped like a leading '/', and '..' is
refused between backslashes too. On Linux '\\' is an ordinary byte of a name."""
import os

import pytest

from tarblock import end_of_archive, entry, header
from tarenv import error_text, on_windows


def files_below(root):
    """Every file and directory below `root`, as '/'-separated relative paths."""
    found = set()
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            found.add(os.path.relpath(os.path.join(dirpath, name), root))
    return found


def with_parents(paths):
    """`paths` and every directory above them."""
    found = set()
    for path in paths:
        parts = path.split("/")
        found.update("/".join(parts[:i]) for i in range(1, len(parts) + 1))
    return found


def extract(tar, tmp_path, archive):
    """Extracts `archive` (bytes) in tmp_path/out; checks that nothing appeared beside it."""
    (tmp_path / "a.tar").write_bytes(archive)
    out = tmp_path / "out"
    out.mkdir()
    before = files_below(tmp_path)
    r = tar("xf", "../a.tar", cwd=out)
    assert files_below(tmp_path) == before | {"out/" + p for p in files_below(out)}
    return r, out


# Names that climb out on Windows, and how the report shows them there.
CLIMBING = [
    ("..\\evil", "..\\evil"),
    ("a\\..\\..\\evil", "a\\..\\..\\evil"),
    ("a/..\\..\\evil", "a/..\\..\\evil"),
    ("..\\", ".."),
    ("C:..\\evil", "..\\evil"),
    ("a\\.. \\evil", "a\\.. \\evil"),  # dots and blanks that Windows may trim to ".."
    ("a\\...\\evil", "a\\...\\evil"),
]


@pytest.mark.parametrize("name,shown", CLIMBING)
def test_backslash_parent_components(tar, tmp_path, name, shown):
    r, out = extract(tar, tmp_path, entry(name.encode(), b"data\n") + end_of_archive())
    if on_windows():
        # Reports quote a backslash in a name as GNU tar does: doubled.
        quoted = shown.replace("\\", "\\\\").encode()
        assert (r.rc, r.err) == (1, b'Could not extract "%s": a ".." component\n' % quoted)
        assert files_below(out) == set()
    else:
        assert (r.rc, r.err) == (0, b"")
        assert (out / name).read_bytes() == b"data\n"


# Name in the archive; where it lands on Linux; where it lands on Windows. Names rooted in
# the current drive are aimed beside the directory below, so that a fault shows there.
NAMES = [
    ("C:\\evil", "C:\\evil", "evil"),
    ("C:evil", "C:evil", "evil"),
    ("c:/evil", "c:/evil", "evil"),
    ("1:evil", "1:evil", "evil"),
    ("/C:evil", "C:evil", "evil"),
    ("C:\\D:\\evil", "C:\\D:\\evil", "evil"),
    ("\\\\server\\share\\evil", "\\\\server\\share\\evil", "server/share/evil"),
    ("a\\b\\c.txt", "a\\b\\c.txt", "a/b/c.txt"),
]


@pytest.mark.parametrize("name,posix,windows", NAMES)
def test_absolute_and_backslash_names(tar, tmp_path, name, posix, windows):
    r, out = extract(tar, tmp_path, entry(name.encode(), b"data\n") + end_of_archive())
    lands = windows if on_windows() else posix
    assert (r.rc, r.err) == (0, b"")
    assert files_below(out) == with_parents([lands])
    assert (out / lands).read_bytes() == b"data\n"


def test_absolute_names_aimed_beside_the_directory(tar, tmp_path):
    # Taken as they stand on Windows, these would land in tmp_path/outside (wine's Z: is /).
    outside = tmp_path / "outside"
    outside.mkdir()
    rooted = str(outside).replace("/", "\\")
    names = [rooted + "\\rooted", "Z:" + rooted + "\\drive", "/" + rooted + "\\slash"]
    r, out = extract(tar, tmp_path,
                     b"".join(entry(n.encode(), b"x") for n in names) + end_of_archive())
    assert (r.rc, r.err) == (0, b"")
    assert files_below(outside) == set()
    if on_windows():
        inner = str(outside).lstrip("/")
        expected = with_parents([f"{inner}/{leaf}" for leaf in ("rooted", "drive", "slash")])
    else:
        expected = {names[0], names[1], names[2].lstrip("/")}
    assert files_below(out) == expected


def test_directory_entry_with_trailing_backslash(tar, tmp_path):
    data = header(name=b"d\\", typeflag=b"5") + entry(b"d\\f", b"y") + end_of_archive()
    r, out = extract(tar, tmp_path, data)
    assert (r.rc, r.err) == (0, b"")
    if on_windows():
        assert files_below(out) == {"d", "d/f"}
    else:
        assert files_below(out) == {"d\\", "d\\f"}
