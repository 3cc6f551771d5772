"""--xattrs: extended attributes (user.*, trusted.*, security.capability) as SCHILY.xattr
records, written for GNU tar and read from it, restored on the file before its mode; bsdtar's
LIBARCHIVE.xattr records are read too."""
import base64
import os
import struct
import subprocess

import pytest

from tarblock import end_of_archive, entry, pax_header

pytestmark = pytest.mark.posix_only("extended attributes")

# A file capability: cap_net_raw in the permitted and effective sets (version 2).
CAPABILITY = struct.pack("<IIIII", 0x02000001, 1 << 13, 1 << 13, 0, 0)
ATTRIBUTES = {
    "f": {"user.comment": b"hello world", "trusted.secret": b"\x00\x01binary\n="},
    "prog": {"security.capability": CAPABILITY},
}


@pytest.fixture
def src(tmp_path):
    root = tmp_path / "src"
    root.mkdir()
    (root / "f").write_bytes(b"f data")
    (root / "prog").write_bytes(b"#!/bin/sh\n")
    os.chmod(root / "prog", 0o4755)
    try:
        for name, attrs in ATTRIBUTES.items():
            for key, value in attrs.items():
                os.setxattr(root / name, key, value)
    except OSError as e:
        pytest.skip(f"no extended attributes here: {e}")
    return root


def attributes(path):
    return {k: os.getxattr(path, k) for k in os.listxattr(path)}


def needs_root():
    if os.geteuid() != 0:
        pytest.skip("trusted.* and security.* need root")


@pytest.mark.parametrize("writer,reader", [("ours", "ours"), ("ours", "gnu"), ("gnu", "ours")])
@pytest.mark.parametrize("threads", ["--threads=1", "--threads=4"])
def test_attributes_travel_both_ways_with_gnu_tar(tar, tmp_path, src, writer, reader, threads):
    needs_root()
    archive = str(tmp_path / "a.tar")
    if writer == "ours":
        r = tar("--xattrs", "cf", archive, "-C", str(src), "f", "prog")
        assert (r.rc, r.err) == (0, b"")
    else:
        subprocess.run(["tar", "--xattrs", "-cf", archive, "-C", str(src), "f", "prog"],
                       check=True)
    out = tmp_path / "out"
    out.mkdir()
    if reader == "ours":
        r = tar(threads, "--xattrs", "xf", archive, cwd=out)
        assert (r.rc, r.err) == (0, b"")
    else:
        subprocess.run(["tar", "--xattrs", "--xattrs-include=*", "-xf", archive], cwd=out,
                       check=True)
    for name, attrs in ATTRIBUTES.items():
        assert attributes(out / name) == attrs
    # The capability survives the owner being set, and the set-user-ID bit is there too.
    assert os.stat(out / "prog").st_mode & 0o7777 == 0o4755
    assert (out / "f").read_bytes() == b"f data"


@pytest.mark.parametrize("options,expected", [
    ([], {}),                                                   # not asked for
    (["--xattrs", "--no-xattrs"], {}),
    (["--xattrs", "--xattrs-include=user.*"], {"user.comment": b"hello world"}),
    (["--xattrs", "--xattrs-exclude=trusted.*"], {"user.comment": b"hello world"}),
])
def test_what_is_restored(tar, tmp_path, src, options, expected):
    needs_root()
    archive = str(tmp_path / "a.tar")
    r = tar("--xattrs", "cf", archive, "-C", str(src), "f")
    assert (r.rc, r.err) == (0, b"")
    out = tmp_path / "out"
    out.mkdir()
    r = tar(*options, "xf", archive, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert attributes(out / "f") == expected


def test_without_xattrs_nothing_is_archived(tar, tmp_path, src):
    r = tar("cf", "a.tar", "-C", str(src), "f", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert b"SCHILY" not in (tmp_path / "a.tar").read_bytes()


def test_libarchive_records_are_read(tar, tmp_path):
    # bsdtar's form: the name %-encoded, the value in base64.
    value = b"\xffsome bytes\x00"
    header = pax_header(("LIBARCHIVE.xattr.user.a%20b", base64.b64encode(value).decode()),
                        ("SCHILY.xattr.user.plain", "text"))
    (tmp_path / "a.tar").write_bytes(header + entry(b"f", b"data") + end_of_archive())
    out = tmp_path / "out"
    out.mkdir()
    r = tar("--xattrs", "xf", str(tmp_path / "a.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    try:
        got = attributes(out / "f")
    except OSError as e:
        pytest.skip(f"no extended attributes here: {e}")
    assert got == {"user.a b": value, "user.plain": b"text"}


def test_damaged_libarchive_record_is_a_damaged_header(tar, tmp_path):
    header = pax_header(("LIBARCHIVE.xattr.user.x", "not base64!"))
    (tmp_path / "a.tar").write_bytes(header + entry(b"f", b"data") + end_of_archive())
    r = tar("tf", str(tmp_path / "a.tar"))
    assert (r.rc, r.err) == (1, b"tar: damaged pax extended header\n")


@pytest.mark.parametrize("writer,reader", [("ours", "ours"), ("ours", "gnu"), ("gnu", "ours")])
@pytest.mark.parametrize("threads", ["--threads=1", "--threads=4"])
def test_directories_and_links_carry_them_too(tar, tmp_path, writer, reader, threads):
    needs_root()
    src = tmp_path / "src"
    (src / "d").mkdir(parents=True)
    (src / "d" / "f").write_bytes(b"x")
    os.symlink("f", src / "d" / "link")
    try:
        os.setxattr(src / "d", "user.dir", b"on a directory")
        os.setxattr(src / "d", "trusted.dir", b"trusted")
        # Linux keeps user.* off symbolic links; trusted.* is root's to set on them.
        os.setxattr(src / "d" / "link", "trusted.link", b"on a link", follow_symlinks=False)
    except OSError as e:
        pytest.skip(f"no extended attributes here: {e}")
    archive = str(tmp_path / "a.tar")
    if writer == "ours":
        r = tar("--xattrs", "cf", archive, "-C", str(src), "d")
        assert (r.rc, r.err) == (0, b"")
    else:
        subprocess.run(["tar", "--xattrs", "-cf", archive, "-C", str(src), "d"], check=True)
    out = tmp_path / "out"
    out.mkdir()
    if reader == "ours":
        r = tar(threads, "--xattrs", "xf", archive, cwd=out)
        assert (r.rc, r.err) == (0, b"")
    else:
        subprocess.run(["tar", "--xattrs", "--xattrs-include=*", "-xf", archive], cwd=out,
                       check=True)
    assert attributes(out / "d") == {"user.dir": b"on a directory", "trusted.dir": b"trusted"}
    link = out / "d" / "link"
    assert {k: os.getxattr(link, k, follow_symlinks=False)
            for k in os.listxattr(link, follow_symlinks=False)} == {"trusted.link": b"on a link"}
    assert attributes(out / "d" / "f") == {}
