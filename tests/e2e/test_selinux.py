"""--selinux: the label (the security.selinux attribute) as an RHT.security.selinux record;
where the kernel has no SELinux, extraction says so once and goes on with its status."""
import os
import tarfile

import pytest

from tarblock import end_of_archive, entry, pax_header

pytestmark = pytest.mark.posix_only("SELinux labels")

LABEL = b"system_u:object_r:etc_t:s0"


def has_selinux():
    return os.path.exists("/sys/fs/selinux/enforce")


def test_label_is_archived(tar, tmp_path):
    f = tmp_path / "f"
    f.write_bytes(b"data")
    try:
        os.setxattr(f, "security.selinux", LABEL + b"\0")
    except OSError as e:
        pytest.skip(f"no label can be set here: {e}")
    (tmp_path / "plain").write_bytes(b"no label")
    r = tar("--selinux", "cf", "a.tar", "f", "plain", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    with tarfile.open(tmp_path / "a.tar") as t:
        assert t.getmember("f").pax_headers["RHT.security.selinux"] == LABEL.decode()
        assert "RHT.security.selinux" not in t.getmember("plain").pax_headers
    r = tar("--selinux", "--no-selinux", "cf", "b.tar", "f", cwd=tmp_path)
    assert b"RHT.security" not in (tmp_path / "b.tar").read_bytes()


def test_without_selinux_extraction_says_so_once(tar, tmp_path):
    if has_selinux():
        pytest.skip("this kernel has SELinux")
    record = ("RHT.security.selinux", LABEL.decode())
    data = (pax_header(record) + entry(b"f", b"one") + pax_header(record) + entry(b"g", b"two")
            + end_of_archive())
    (tmp_path / "a.tar").write_bytes(data)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("--selinux", "xf", str(tmp_path / "a.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"tar: SELinux is not enabled here: labels not restored\n")
    assert (out / "f").read_bytes() == b"one" and (out / "g").read_bytes() == b"two"
    # Not asked for: not a word.
    r = tar("xf", str(tmp_path / "a.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"")


def test_label_is_restored_where_selinux_is(tar, tmp_path):
    if not has_selinux():
        pytest.skip("this kernel has no SELinux")
    f = tmp_path / "f"
    f.write_bytes(b"data")
    label = os.getxattr(f, "security.selinux")
    r = tar("--selinux", "cf", "a.tar", "f", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    out = tmp_path / "out"
    out.mkdir()
    r = tar("--selinux", "xf", str(tmp_path / "a.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert os.getxattr(out / "f", "security.selinux") == label
