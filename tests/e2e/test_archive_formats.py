"""--format (gnu, oldgnu, pax/posix, ustar, v7) and --pax-option: each archive read back by
GNU tar, bsdtar and Python's tarfile with the same names, times and sizes; ustar and v7
refuse what does not fit."""
import os
import shutil
import subprocess
import tarfile

import pytest

MTIME = 1577836800
FRACTION_NS = 123456789
LONG_DIR = "d" * 60 + "/" + "e" * 70            # 131 bytes: ustar splits it
VERY_LONG = "x" * 120 + "/" + "y" * 120 + "/z"  # no split fits


@pytest.fixture
def tree(tmp_path):
    src = tmp_path / "src"
    (src / LONG_DIR).mkdir(parents=True)
    (src / "f").write_bytes(b"data\n" * 100)
    (src / LONG_DIR / "g").write_bytes(b"g")
    os.symlink("f", src / "link")
    for p in [src / "f", src / LONG_DIR / "g"]:
        os.utime(p, ns=(MTIME * 10**9, MTIME * 10**9))
    return tmp_path


def need(tool):
    if shutil.which(tool) is None:
        pytest.fail(f"{tool} is needed for this test")


def tree_entries(base):
    """name -> (is directory, size of a file, whole-second mtime) of base/src."""
    out = {}
    for root, dirs, files in os.walk(base / "src"):
        for n in dirs + files:
            p = os.path.join(root, n)
            rel = os.path.relpath(p, base)
            st = os.lstat(p)
            out[rel] = (os.path.isdir(p) and not os.path.islink(p),
                        st.st_size if os.path.isfile(p) and not os.path.islink(p) else 0,
                        int(st.st_mtime))
    st = os.stat(base / "src")
    out["src"] = (True, 0, int(st.st_mtime))
    return out


@pytest.mark.posix_only("symbolic links")
@pytest.mark.parametrize("fmt", ["gnu", "oldgnu", "pax", "posix", "ustar"])
def test_every_reader_sees_the_tree(tar, tree, fmt):
    for tool in ("tar", "bsdtar"):
        need(tool)
    r = tar("cf", "a.tar", f"--format={fmt}", "src", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    expected = tree_entries(tree)
    with tarfile.open(tree / "a.tar") as archive:
        got = {m.name: (m.isdir(), m.size, int(m.mtime)) for m in archive.getmembers()}
        assert archive.getmember("src/link").linkname == "f"
        if fmt in ("pax", "posix", "ustar"):
            assert archive.getmember("src").name == "src"
            raw = (tree / "a.tar").read_bytes()
            assert raw[257:265] == b"ustar\x0000"
    assert got == expected
    for tool in ("tar", "bsdtar"):
        listing = subprocess.run([tool, "tf", "a.tar"], cwd=tree, capture_output=True,
                                 check=True).stdout.decode().splitlines()
        assert {n.rstrip("/") for n in listing} == set(expected)
        assert all(n.endswith("/") == expected[n.rstrip("/")][0] for n in listing)
    out = tree / "gnu-out"
    out.mkdir()
    subprocess.run(["tar", "xf", "../a.tar"], cwd=out, check=True)
    assert (out / "src" / LONG_DIR / "g").read_bytes() == b"g"


@pytest.mark.posix_only("symbolic links")
def test_pax_carries_long_names_links_utf8_and_fractions(tar, tree):
    for tool in ("tar", "bsdtar"):
        need(tool)
    src = tree / "src"
    (src / VERY_LONG).parent.mkdir(parents=True)
    (src / VERY_LONG).write_bytes(b"long")
    (src / "caf\u00e9").write_bytes(b"utf8")
    os.symlink("t" * 150, src / "longlink")
    os.utime(src / "f", ns=(MTIME * 10**9 + FRACTION_NS, MTIME * 10**9 + FRACTION_NS))
    r = tar("cf", "a.tar", "--format=pax", "src", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    with tarfile.open(tree / "a.tar") as archive:
        names = {m.name: m for m in archive.getmembers()}
        assert archive.extractfile(names["src/" + VERY_LONG]).read() == b"long"
        assert names["src/longlink"].linkname == "t" * 150
        assert names["src/caf\u00e9"].size == 4
        assert names["src/f"].mtime == pytest.approx(MTIME + FRACTION_NS / 1e9, abs=1e-6)
        assert names["src/f"].pax_headers["mtime"] == "1577836800.123456789"
        assert "path" not in names["src/f"].pax_headers
    # No GNU records in a pax archive.
    assert b"././@LongLink" not in (tree / "a.tar").read_bytes()
    for tool in ("tar", "bsdtar"):
        listing = subprocess.run([tool, "tf", "a.tar"], cwd=tree, capture_output=True,
                                 check=True).stdout.decode().splitlines()
        assert "src/" + VERY_LONG in listing and "src/caf\u00e9" in listing
    gnu = subprocess.run(["tar", "tvf", "a.tar", "--full-time", "src/f"], cwd=tree,
                         capture_output=True, check=True, env={**os.environ, "TZ": "UTC"})
    assert b"2020-01-01 00:00:00.123456789 src/f" in gnu.stdout


@pytest.mark.posix_only("symbolic links")
@pytest.mark.parametrize("fmt", ["ustar", "v7"])
def test_ustar_and_v7_refuse_what_does_not_fit(tar, tree, fmt):
    src = tree / "src"
    (src / VERY_LONG).parent.mkdir(parents=True)
    (src / VERY_LONG).write_bytes(b"long")
    os.symlink("t" * 150, src / "longlink")
    r = tar("cf", "a.tar", f"--format={fmt}", "src", cwd=tree)
    assert r.rc == 1
    err = r.err.decode().splitlines()
    assert f'tar: "src/{VERY_LONG}": name too long for the archive\'s format, not archived' in err
    assert 'tar: "src/longlink": link target too long for the archive\'s format, not archived' in err
    with tarfile.open(tree / "a.tar") as archive:
        names = {m.name for m in archive.getmembers()}
    assert "src/f" in names and "src/longlink" not in names and "src/" + VERY_LONG not in names
    # v7 splits no name: the 131-byte directory does not fit there either.
    assert ("src/" + LONG_DIR in names) == (fmt == "ustar")


def test_v7_has_no_magic_and_no_owner_names(tar, tree):
    need("bsdtar")
    r = tar("cf", "a.tar", "--format=v7", "src/f", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    block = (tree / "a.tar").read_bytes()[:512]
    assert block[257:345] == b"\0" * 88
    with tarfile.open(tree / "a.tar") as archive:
        (member,) = archive.getmembers()
        assert (member.name, member.size, member.mtime) == ("src/f", 500, MTIME)
    assert subprocess.run(["bsdtar", "tf", "a.tar"], cwd=tree, capture_output=True,
                          check=True).stdout == b"src/f\n"


def test_pax_option_deletes_and_adds_records(tar, tree):
    os.utime(tree / "src" / "f", ns=(MTIME * 10**9 + FRACTION_NS, MTIME * 10**9 + FRACTION_NS))
    r = tar("cf", "a.tar", "--format=pax", "--pax-option=delete=mtime,comment:=release",
            "--pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime", "src/f",
            cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    with tarfile.open(tree / "a.tar") as archive:
        (member,) = archive.getmembers()
    assert member.pax_headers == {"comment": "release"}
    assert member.mtime == MTIME


@pytest.mark.parametrize("args", [["--format=cpio"], ["--format="], ["--pax-option=novalue"]])
def test_bad_format_options_are_refused(tar, tree, args):
    r = tar("cf", "a.tar", *args, "src", cwd=tree)
    assert r.rc != 0 and r.err.startswith(b"tar: invalid value in")
    assert not (tree / "a.tar").exists()


@pytest.mark.posix_only("symbolic links")
@pytest.mark.parametrize("compress", [[], ["--gzip"]])
def test_release_recipe_lists_as_gnu_tars_own(tar, tree, compress):
    need("tar")
    os.utime(tree / "src" / "f", ns=(MTIME * 10**9 + FRACTION_NS, MTIME * 10**9 + FRACTION_NS))
    recipe = ["--format=pax", "--sort=name", "--mtime=@1700000000", "--owner=0", "--group=0",
              "--numeric-owner",
              "--pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime",
              "--mode=go-w", "--transform=s,^src,pkg-1.0,", *compress]
    r = tar("cf", "ours.tar", *recipe, "src", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    subprocess.run(["tar", "cf", "gnu.tar", *recipe, "src"], cwd=tree, check=True)
    listings = [subprocess.run(["tar", "tvf", name, "--full-time"], cwd=tree,
                               capture_output=True, check=True,
                               env={**os.environ, "TZ": "UTC"}).stdout
                for name in ("ours.tar", "gnu.tar")]
    assert listings[0] == listings[1]
    assert b" pkg-1.0/f\n" in listings[0]
