"""Extraction of symbolic links, hard links and FIFOs: what is made, what a later entry
does to it, and the reports when a link cannot be made."""
import os
import stat
import tarfile

import pytest

from fstree import tree
from tarblock import archive, end_of_archive, entry, header, long_record

pytestmark = pytest.mark.posix_only("symbolic links, FIFOs and POSIX permissions")

T = 1142328413


def symlink(name, target, **fields):
    parts = b""
    if len(target) > 100:
        parts = long_record(target, typeflag=b"K")
    return parts + header(name=name, typeflag=b"2", linkname=target[:100], mode=0o777, **fields)


def hard_link(name, target):
    return header(name=name, typeflag=b"1", linkname=target)


@pytest.mark.parametrize("target", [
    b"f", b"sub/f", b"../elsewhere", b"/etc/passwd", b"/", b"t" * 300, b"a b\\c",
    b"\xc3\xa9t\xc3\xa9", b"dangling/nowhere",
])
def test_symbolic_link_target_is_the_archived_text(tar, tmp_path, out, target):
    r = tar("xf", archive(tmp_path, symlink(b"sub/l", target, mtime=T)), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    link = os.fsencode(out / "sub" / "l")
    assert os.readlink(link) == target
    assert os.lstat(link).st_mtime == T


def test_pax_linkpath_is_the_target(tar, tmp_path, out):
    src = tmp_path / "src"
    src.mkdir()
    target = "d/" * 80 + "grüße"
    os.symlink(target, src / "l")
    with tarfile.open(tmp_path / "pax.tar", "w", format=tarfile.PAX_FORMAT) as t:
        t.add(src / "l", arcname="l")
    r = tar("xf", str(tmp_path / "pax.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert os.readlink(out / "l") == target


@pytest.mark.parametrize("before", ["file", "symlink", "dangling", "fifo"])
@pytest.mark.parametrize("letters", ["xf", "xUf"])
def test_symbolic_link_replaces_what_is_at_its_name(tar, tmp_path, out, before, letters):
    (out / "keep").write_bytes(b"keep")
    {"file": lambda p: p.write_bytes(b"old"), "symlink": lambda p: os.symlink("keep", p),
     "dangling": lambda p: os.symlink("nowhere", p), "fifo": os.mkfifo}[before](out / "l")
    r = tar(letters, archive(tmp_path, symlink(b"l", b"new-target")), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert os.readlink(out / "l") == "new-target"
    assert (out / "keep").read_bytes() == b"keep"


def test_symbolic_link_over_a_directory_is_reported(tar, tmp_path, out):
    (out / "d").mkdir()
    (out / "d" / "keep").write_bytes(b"keep")
    r = tar("xf", archive(tmp_path, symlink(b"d", b"x"), entry(b"after", b"a")), cwd=out)
    assert (r.rc, r.err) == (1, b'Could not create symlink "d": File exists\n')
    assert (out / "d").is_dir() and (out / "after").read_bytes() == b"a"


@pytest.mark.parametrize("target", [b"f", b"/f", b"./f", b"sub//./g"])
def test_hard_link_to_an_earlier_entry(tar, tmp_path, out, target):
    a = archive(tmp_path, entry(b"f", b"data", mtime=T), entry(b"sub/g", b"more"),
                hard_link(b"h", target))
    r = tar("xf", a, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    linked = out / target.decode().lstrip("/")
    assert os.stat(out / "h").st_ino == os.stat(linked).st_ino
    assert os.stat(out / "h").st_nlink == 2


def test_hard_links_through_a_link_inside_and_to_a_link(tar, tmp_path, out):
    a = archive(tmp_path, entry(b"real/f", b"data"), symlink(b"docs", b"real"),
                hard_link(b"via", b"docs/f"), hard_link(b"to-link", b"docs"))
    r = tar("xf", a, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert os.stat(out / "via").st_ino == os.stat(out / "real" / "f").st_ino
    # A link to a symbolic link is another name of the link itself, not of its target.
    assert os.readlink(out / "to-link") == "real"
    assert os.lstat(out / "to-link").st_ino == os.lstat(out / "docs").st_ino


@pytest.mark.parametrize("before", ["file", "symlink", "other-link-of-the-file"])
def test_hard_link_replaces_what_is_at_its_name(tar, tmp_path, out, before):
    (out / "f").write_bytes(b"file")
    if before == "file":
        (out / "h").write_bytes(b"old")
    elif before == "symlink":
        os.symlink("f", out / "h")
    else:
        os.link(out / "f", out / "h")
    r = tar("xf", archive(tmp_path, hard_link(b"h", b"f")), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert os.lstat(out / "h").st_ino == os.lstat(out / "f").st_ino
    assert (out / "f").read_bytes() == b"file"


@pytest.mark.parametrize("parts,reason", [
    pytest.param([hard_link(b"h", b"missing")], b"No such file or directory", id="missing"),
    pytest.param([hard_link(b"h", b"gone/f")], b"No such file or directory",
                 id="missing-directory"),
    pytest.param([header(name=b"d", typeflag=b"5"), hard_link(b"h", b"d")],
                 b"Operation not permitted", id="directory"),
    pytest.param([entry(b"f", b"x"), hard_link(b"h", b"sub/../f")], b'a ".." component',
                 id="parent-component"),
    pytest.param([hard_link(b"h", b"")], b"Operation not permitted", id="empty"),
    pytest.param([hard_link(b"h", b"/")], b"Operation not permitted", id="the-root"),
    pytest.param([entry(b"f", b"x"), hard_link(b"h", b"f/x")], b"Not a directory",
                 id="below-a-file"),
])
def test_hard_link_that_cannot_be_made(tar, tmp_path, out, parts, reason):
    r = tar("xf", archive(tmp_path, *parts, entry(b"after", b"a")), cwd=out)
    assert (r.rc, r.out) == (1, b"")
    assert r.err == b'Could not create link "h": ' + reason + b"\n"
    assert not os.path.lexists(out / "h") and (out / "after").read_bytes() == b"a"


def test_later_entry_over_a_hard_link_keeps_the_other_name(tar, tmp_path, out):
    a = archive(tmp_path, entry(b"f", b"first"), hard_link(b"h", b"f"), entry(b"h", b"second"))
    r = tar("xf", a, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert tree(out) == {"f": b"first", "h": b"second"}


@pytest.mark.parametrize("mode,umask,made", [(0o644, 0o022, 0o644), (0o666, 0o027, 0o640),
                                             (0o4777, 0o000, 0o777)])
def test_fifo_is_made_with_its_mode_and_time(tar, tmp_path, out, mode, umask, made):
    a = archive(tmp_path, header(name=b"p", typeflag=b"6", mode=mode, mtime=T),
                header(name=b"sub/q", typeflag=b"6"))
    # The umask applies as for an ordinary user (root asks for it by name).
    r = tar("xf", a, "--no-same-permissions", cwd=out, preexec_fn=lambda: os.umask(umask))
    assert (r.rc, r.err) == (0, b"")
    st = os.lstat(out / "p")
    assert stat.S_ISFIFO(st.st_mode) and stat.S_IMODE(st.st_mode) == made
    assert st.st_mtime == T
    assert stat.S_ISFIFO(os.lstat(out / "sub" / "q").st_mode)


def test_file_over_a_fifo_replaces_it(tar, tmp_path, out):
    os.mkfifo(out / "p")
    r = tar("xf", archive(tmp_path, entry(b"p", b"data")), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert (out / "p").read_bytes() == b"data"
