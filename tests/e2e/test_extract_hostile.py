"""Hostile names: whatever an archive holds, nothing is created or changed outside the
extraction directory."""
import os
import stat
import subprocess

import pytest

from tarblock import end_of_archive, entry, header, long_record

# Refusals say why (GNU tar: "Member name contains '..'", "Cannot open: ..." for a link out).
REFUSED = b'Could not extract "%s": a ".." component\n'
OUTSIDE = b'Could not extract "%s": a symbolic link on the way leads outside\n'


def snapshot(root, skip):
    """Every name below root except the subtree `skip`: its kind, bytes or target, and mtime."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        if os.path.abspath(dirpath) == os.path.abspath(skip):
            dirnames[:] = []
            continue
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            if os.path.abspath(path) == os.path.abspath(skip):
                continue
            st = os.lstat(path)
            if os.path.islink(path):
                what = ("link", os.readlink(path))
            elif os.path.isdir(path):
                what = ("dir",)
            else:
                with open(path, "rb") as f:
                    what = ("file", f.read())
            found[os.path.relpath(path, root)] = (what, st.st_mtime_ns)
    return found


def inside(root):
    """Every name below root, relative, with '/' after directories."""
    names = set()
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            names.add(os.path.normpath(os.path.join(rel, d)) + "/")
        for f in filenames:
            names.add(os.path.normpath(os.path.join(rel, f)))
    return names


@pytest.fixture
def site(tmp_path):
    """A sentinel tree beside the extraction directory, which sits two levels down."""
    sentinel = tmp_path / "sentinel"
    sentinel.mkdir()
    (sentinel / "keep.txt").write_bytes(b"keep")
    (sentinel / "target.txt").write_bytes(b"target")
    work = tmp_path / "a" / "b" / "work"
    work.mkdir(parents=True)
    return tmp_path, work


def extract(tar, site, data, letters="xf"):
    root, work = site
    (root / "a.tar").write_bytes(data + end_of_archive())
    before = snapshot(root, work)
    r = tar(letters, str(root / "a.tar"), cwd=work)
    assert snapshot(root, work) == before, "something outside the extraction directory changed"
    return r


@pytest.mark.parametrize("name,shown", [
    (b"..", b".."),
    (b"../", b".."),
    (b"../x", b"../x"),
    (b"../../x", b"../../x"),
    (b"../../../sentinel/keep.txt", b"../../../sentinel/keep.txt"),
    (b"a/../../x", b"a/../../x"),
    (b"a/b/../../../x", b"a/b/../../../x"),
    (b"a/..", b"a/.."),
    (b"a/../b", b"a/../b"),
    (b"x/../", b"x/.."),
    (b"./../x", b"./../x"),
    (b"a//../x", b"a//../x"),
    (b"..//x", b"..//x"),
    (b"/../x", b"../x"),
    (b"///../../x", b"../../x"),
    (b"a/./../x", b"a/./../x"),
    (b"./..", b"./.."),
    (b"./../", b"./.."),
    (b".//..", b".//.."),
    (b"a/./..", b"a/./.."),
])
@pytest.mark.parametrize("typeflag", [b"0", b"5"])
def test_parent_components_are_refused(tar, site, name, shown, typeflag):
    data = header(name=name, typeflag=typeflag, size=5 if typeflag == b"0" else 0)
    if typeflag == b"0":
        data += b"evil!".ljust(512, b"\0")
    r = extract(tar, site, data + entry(b"after", b"fine"))
    assert (r.rc, r.out, r.err) == (1, b"", REFUSED % shown)
    assert inside(site[1]) == {"after"}


@pytest.mark.parametrize("name", [
    pytest.param(b"../" * 1000 + b"x", id="3001-chars-leading"),
    pytest.param(b"a/" * 2000 + b"../" * 31 + b"x", id="4094-chars-trailing"),
    pytest.param(b"d/" * 1365 + b"../x" + b"y" * 362, id="4096-chars-middle"),
])
def test_parent_components_in_long_names(tar, site, name):
    assert len(name) <= 4096
    r = extract(tar, site, long_record(name) + entry(b"short", b"evil") + entry(b"after", b"ok"))
    assert (r.rc, r.out, r.err) == (1, b"", REFUSED % name)
    assert inside(site[1]) == {"after"}


@pytest.mark.parametrize("name,length_report", [
    pytest.param(b"a" * 4096, b'Could not create file "' + b"a" * 4096 + b'": File name too long\n',
                 id="4096-one-component"),
    pytest.param(b"../" * 1365 + b"x", REFUSED % (b"../" * 1365 + b"x"), id="4096-parents"),
])
def test_long_names_at_the_limit(tar, site, name, length_report):
    assert len(name) == 4096
    r = extract(tar, site, long_record(name) + entry(b"short", b"evil") + entry(b"after", b"ok"))
    assert (r.rc, r.out, r.err) == (1, b"", length_report)
    assert inside(site[1]) == {"after"}


@pytest.mark.parametrize("name", [b"a" * 4097, b"../" * 1365 + b"xy"], ids=["one-component", "parents"])
def test_long_name_of_4097_bytes_ends_the_run(tar, site, name):
    r = extract(tar, site, entry(b"before", b"ok") + long_record(name) + entry(b"short", b"evil"))
    assert (r.rc, r.out, r.err) == (1, b"", b"invalid GNU extension tar header\n")
    assert inside(site[1]) == {"before"}


@pytest.mark.parametrize("fields,lands,err", [
    pytest.param({"name": b"safe\0/../../x"}, "safe", b"", id="name-cut-at-nul"),
    pytest.param({"name": b"..\0xyz"}, None, REFUSED % b"..", id="parent-before-nul"),
    pytest.param({"prefix": b"..\0abc", "name": b"x"}, None, REFUSED % b"../x",
                 id="prefix-parent-before-nul"),
    pytest.param({"prefix": b"a\0/../..", "name": b"x"}, "a/x", b"", id="prefix-cut-at-nul"),
    pytest.param({"name": b"x\0", "linkname": b"../../../sentinel/keep.txt\0junk"}, "x", b"",
                 id="linkname-not-used"),
])
def test_nul_inside_name_fields(tar, site, fields, lands, err):
    raw = {k: v for k, v in fields.items() if k != "linkname"}
    # A POSIX header, whose prefix field is part of the name.
    data = header(size=4, raw=raw, linkname=fields.get("linkname", b""),
                  magic=b"ustar\x0000") + b"data".ljust(512, b"\0")
    r = extract(tar, site, data)
    assert (r.rc, r.out, r.err) == (0 if lands else 1, b"", err)
    files = {n for n in inside(site[1]) if not n.endswith("/")}
    assert files == ({lands} if lands else set())
    if lands:
        assert (site[1] / lands).read_bytes() == b"data"


def test_header_with_empty_name_ends_the_archive_whatever_its_prefix(tar, site):
    data = header(raw={"name": b"\0../x", "prefix": b"../.."}, size=4) + b"evil".ljust(512, b"\0")
    r = extract(tar, site, entry(b"before", b"ok") + data + entry(b"after", b"no"))
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert inside(site[1]) == {"before"}


def test_long_name_record_cut_at_its_nul(tar, site):
    r = extract(tar, site, long_record(b"ok\0/../../x") + entry(b"short", b"data"))
    assert (r.rc, r.err) == (0, b"")
    assert inside(site[1]) == {"ok"}


OUT = b"../../../sentinel/keep.txt"


@pytest.mark.parametrize("parts,rc,err", [
    pytest.param([long_record(OUT, typeflag=b"K"), header(name=b"l", typeflag=b"2")],
                 0, b"", id="long-link-target"),
    pytest.param([header(name=b"l", typeflag=b"2", linkname=b"/etc/passwd")], 0, b"",
                 id="absolute-symlink"),
    pytest.param([header(name=b"l", typeflag=b"2", linkname=b"../../../sentinel"),
                  entry(b"l/keep.txt", b"evil")],
                 1, OUTSIDE % b"l/keep.txt", id="file-through-the-link-it-made"),
    pytest.param([header(name=b"h", typeflag=b"1", linkname=OUT)],
                 1, b'Could not create link "h": a ".." component\n', id="hard-link-outside"),
])
def test_links_never_reach_outside(tar, site, parts, rc, err):
    # A symbolic link is made with its target text as it is; nothing is made through it
    # that would land outside.
    r = extract(tar, site, b"".join(parts) + entry(b"after", b"ok"))
    assert (r.rc, r.out, r.err) == (rc, b"", err)
    assert (site[1] / "after").read_bytes() == b"ok"


def test_symbolic_link_targets_are_kept_as_archived(tar, site):
    targets = [b"/etc/passwd", OUT, b"a/../../b", b"x" * 300, b"with\nnewline", b"\xc3\xa9t\xc3\xa9"]
    data = b"".join((long_record(t, typeflag=b"K") if len(t) > 100 else b"")
                    + header(name=b"l%d" % i, typeflag=b"2", linkname=t[:100])
                    for i, t in enumerate(targets))
    r = extract(tar, site, data)
    assert (r.rc, r.err) == (0, b"")
    assert [os.readlink(os.fsencode(site[1] / ("l%d" % i))) for i in range(len(targets))] == targets


@pytest.mark.parametrize("name,lands", [
    (b"/etc/x", "etc/x"),
    (b"//x", "x"),
    (b"./x", "x"),
    (b"./a/./b", "a/b"),
    (b"a//b", "a/b"),
    (b"..a", "..a"),
    (b"a..", "a.."),
    (b"...", "..."),
    (b".../x", ".../x"),
    (b"a/..b/c", "a/..b/c"),
    (b"a/b../c", "a/b../c"),
])
def test_names_that_stay_inside(tar, site, name, lands):
    r = extract(tar, site, entry(name, b"data"))
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert (site[1] / lands).read_bytes() == b"data"
    assert {n for n in inside(site[1]) if not n.endswith("/")} == {lands}


def test_absolute_name_of_an_outside_file(tar, site):
    root, work = site
    name = str(root / "sentinel" / "keep.txt").encode()
    r = extract(tar, site, entry(name, b"overwritten?"))
    assert (r.rc, r.err) == (0, b"")
    assert (work / name.decode().lstrip("/")).read_bytes() == b"overwritten?"


@pytest.mark.parametrize("name,typeflag,reports,made", [
    pytest.param(b"d//", b"0", b"", {"d/"}, id="trailing-slashes-file"),
    pytest.param(b"d//", b"5", b"", {"d/"}, id="trailing-slashes-dir"),
    pytest.param(b"./", b"5", b"", set(), id="dot"),
    pytest.param(b"/", b"5", b"", set(), id="root"),
    pytest.param(b"/", b"0", b"", set(), id="root-old-format"),
    pytest.param(b".", b"0", b'Could not extract ".": File exists\n', set(), id="dot-as-a-file"),
    pytest.param(b"/tmp/", b"5", b"", {"tmp/"}, id="absolute-dir"),
])
def test_directory_names(tar, site, name, typeflag, reports, made):
    r = extract(tar, site, header(name=name, typeflag=typeflag))
    assert (r.rc, r.err) == (1 if reports else 0, reports)
    assert inside(site[1]) == made


def test_long_name_that_fits_is_extracted(tar, site):
    name = (b"c" * 200 + b"/") * 19 + b"f" * 100
    r = extract(tar, site, long_record(name) + entry(b"short", b"deep"))
    assert (r.rc, r.err) == (0, b"")
    fd = os.open(site[1], os.O_RDONLY)
    try:
        for part in name.split(b"/")[:-1]:
            next_fd = os.open(part, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = next_fd
        with open(os.open(b"f" * 100, os.O_RDONLY, dir_fd=fd), "rb") as f:
            assert f.read() == b"deep"
    finally:
        os.close(fd)


def test_name_of_4096_bytes_in_2048_directories(tar, site):
    # Each directory is opened below the one before: the whole name is never one path.
    name = b"d/" * 2047 + b"ff"
    try:
        r = extract(tar, site, long_record(name) + entry(b"short", b"x") + entry(b"after", b"ok"))
        assert (r.rc, r.err) == (0, b"")
        assert (site[1] / "after").read_bytes() == b"ok"
        fd = os.open(site[1], os.O_RDONLY)
        for _ in range(2047):
            next_fd = os.open("d", os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = next_fd
        with open(os.open("ff", os.O_RDONLY, dir_fd=fd), "rb") as f:
            assert f.read() == b"x"
        os.close(fd)
    finally:
        # 2047 nested directories are more than Python's recursive removal copes with.
        subprocess.run(["rm", "-rf", str(site[1] / "d")], check=True)


@pytest.fixture
def links(site):
    root, work = site
    os.symlink(root / "sentinel" / "target.txt", work / "victim")
    os.symlink(root / "sentinel" / "new.txt", work / "dangling")
    os.symlink(root / "sentinel", work / "linkdir")
    os.symlink("../../../sentinel/keep.txt", work / "relative")
    return {n: os.readlink(work / n) for n in ("victim", "dangling", "linkdir", "relative")}


KINDS = {
    "file": lambda n: entry(n, b"new " + n),
    "directory": lambda n: header(name=n + b"/", typeflag=b"5"),
    "symlink": lambda n: header(name=n, typeflag=b"2", linkname=b"inside"),
    "hard-link": lambda n: header(name=n, typeflag=b"1", linkname=b"inside"),
    "fifo": lambda n: header(name=n, typeflag=b"6"),
}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("letters", ["xf", "xUf"])
def test_entry_over_a_symbolic_link_replaces_the_link(tar, site, links, kind, letters):
    names = [b"victim", b"dangling", b"relative", b"linkdir"]
    r = extract(tar, site, entry(b"inside", b"in") + b"".join(KINDS[kind](n) for n in names),
                letters)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    work = site[1]
    for n in names:
        st = os.lstat(work / n.decode())
        if kind == "symlink":
            assert os.readlink(work / n.decode()) == "inside"
        elif kind == "file":
            assert (work / n.decode()).read_bytes() == b"new " + n
        elif kind == "directory":
            assert stat.S_ISDIR(st.st_mode)
        elif kind == "hard-link":
            assert st.st_ino == os.lstat(work / "inside").st_ino
        else:
            assert stat.S_ISFIFO(st.st_mode)


def test_unlink_first_replaces_the_link_not_its_target(tar, site, links):
    data = b"".join(entry(n, b"new " + n) for n in (b"victim", b"dangling", b"relative"))
    r = extract(tar, site, data, letters="xUf")
    assert (r.rc, r.err) == (0, b"")
    work = site[1]
    for n in ("victim", "dangling", "relative"):
        assert not os.path.islink(work / n)
        assert (work / n).read_bytes() == b"new " + n.encode()


@pytest.mark.parametrize("parts,shown", [
    pytest.param([entry(b"linkdir/new.txt", b"through the link")], b"linkdir/new.txt", id="file"),
    pytest.param([header(name=b"linkdir/sub/", typeflag=b"5")], b"linkdir/sub", id="directory"),
    pytest.param([entry(b"linkdir/a/b/c", b"deep")], b"linkdir/a/b/c", id="below"),
])
@pytest.mark.parametrize("letters", ["xf", "xUf"])
def test_directory_links_out_of_the_root_are_refused(tar, site, links, parts, shown, letters):
    # The user's own link to a directory outside is not followed either: nothing an archive
    # holds lands outside the extraction directory.
    r = extract(tar, site, b"".join(parts) + entry(b"after", b"ok"), letters)
    assert (r.rc, r.out, r.err) == (1, b"", OUTSIDE % shown)
    assert (site[1] / "after").read_bytes() == b"ok"
