"""Symbolic links on Windows: made where the system lets it (a link to a directory flagged as
one), refused with a report and status 1 where not (always under wine), and never followed
on the way: whatever links an archive makes, nothing outside the extraction directory
changes. Create mode archives links and junctions as links, never following them without
h. On Linux the same expectations hold with links always made."""
import os

import pytest

from link_cases import CASES, run_case
from tarblock import end_of_archive, entry, header
from tarenv import TAR_BIN, error_text, on_windows, symlinks_made


# The link tricks that need nothing put in the destination first and no FIFO: under wine a
# Linux link put there would be followed by wine itself, below the program.
ARCHIVE_ONLY = [c for c in CASES if c.setup is None and c.race is None]


@pytest.mark.skipif(not on_windows(), reason="test_extract_hostile_links checks all on Linux")
@pytest.mark.parametrize("case", ARCHIVE_ONLY, ids=[c.id for c in ARCHIVE_ONLY])
def test_nothing_outside_changes_whatever_links_the_archive_makes(case, tmp_path):
    r = run_case(case, lambda archive: [TAR_BIN, "xf", archive], tmp_path)
    assert r.outside == [], "changed outside the destination: " + "; ".join(r.outside)
    assert r.rc in (0, 1), r.err
    for line in r.err.splitlines():
        assert line.startswith(b"Could not "), r.err


def link(name, target):
    return header(name=name, typeflag=b"2", linkname=target)


REFUSALS = [error_text("not supported"), error_text("not permitted")]


@pytest.mark.parametrize("target,directory", [(b"file.txt", False), (b"sub", True),
                                              (b"sub/inner.txt", False), (b"missing", False)])
def test_symbolic_link_made_or_refused(tar, tmp_path, target, directory):
    data = (header(name=b"sub", typeflag=b"5") + entry(b"sub/inner.txt", b"inner") +
            entry(b"file.txt", b"file") + link(b"ln", target) + entry(b"after", b"kept") +
            end_of_archive())
    (tmp_path / "a.tar").write_bytes(data)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", "../a.tar", cwd=out)
    assert (out / "after").read_bytes() == b"kept"
    if symlinks_made():
        assert (r.rc, r.err) == (0, b"")
        assert os.readlink(out / "ln").replace("\\", "/") == target.decode()
        assert os.path.isdir(out / "ln") == directory
    else:
        assert r.rc == 1
        assert r.err in [b'Could not create symlink "ln": %s\n' % why for why in REFUSALS]
        assert not os.path.lexists(out / "ln")


def test_link_leading_out_is_never_written_through(tar, tmp_path):
    outside = tmp_path / "outside"
    outside.mkdir()
    data = (link(b"up", b"../outside") + entry(b"up/planted", b"evil") +
            link(b"abs", str(outside).encode()) + entry(b"abs/planted", b"evil") +
            entry(b"after", b"kept") + end_of_archive())
    (tmp_path / "a.tar").write_bytes(data)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", "../a.tar", cwd=out)
    assert os.listdir(outside) == []
    assert (out / "after").read_bytes() == b"kept"
    assert r.rc == 1
    if not symlinks_made():
        # No link: the names below it land in a directory of that name, inside.
        assert (out / "up" / "planted").read_bytes() == b"evil"
        assert (out / "abs" / "planted").read_bytes() == b"evil"


@pytest.mark.skipif(not symlinks_made(), reason="the system makes no symbolic links here")
def test_links_are_archived_as_links_and_followed_only_with_h(tar, tmp_path):
    src = tmp_path / "src"
    (src / "real").mkdir(parents=True)
    (src / "real" / "f.txt").write_bytes(b"data")
    out = tmp_path / "out"
    out.mkdir()
    # The links come from the program itself, which is what can make them on every system.
    data = link(b"src/to_dir", b"real") + link(b"src/to_file", b"real/f.txt") + end_of_archive()
    (tmp_path / "links.tar").write_bytes(data)
    assert tar("xf", "links.tar", cwd=tmp_path).rc == 0
    r = tar("cf", "a.tar", "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    r = tar("tvf", "a.tar", cwd=tmp_path)
    lines = r.out.decode().splitlines()
    assert any(line.endswith("src/to_dir -> real") for line in lines), r.out
    assert any(line.endswith("src/to_file -> real/f.txt") for line in lines), r.out
    r = tar("chf", "b.tar", "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    names = tar("tf", "b.tar", cwd=tmp_path).out.decode().splitlines()
    assert "src/to_dir/f.txt" in names and "src/to_file" in names
