"""--acls: POSIX ACLs as SCHILY.acl.access and SCHILY.acl.default records in their text form,
written for GNU tar and read from it, restored on files and directories (a directory's
default ACL too) before their modes."""
import shutil
import subprocess
import tarfile

import pytest

from tarblock import end_of_archive, entry, pax_header

pytestmark = pytest.mark.posix_only("POSIX ACLs")


def needs_acl_tools():
    if shutil.which("setfacl") is None or shutil.which("getfacl") is None:
        pytest.skip("setfacl and getfacl (the acl package) are not installed")


@pytest.fixture
def src(tmp_path):
    needs_acl_tools()
    root = tmp_path / "src"
    (root / "d").mkdir(parents=True)
    (root / "d" / "f").write_bytes(b"f data")
    (root / "d" / "plain").write_bytes(b"plain")
    (root / "d" / "sub").mkdir()
    try:
        subprocess.run(["setfacl", "-m", "u:1000:r,g:100:rw,u:1:x", str(root / "d" / "f")],
                       check=True, capture_output=True)
        subprocess.run(["setfacl", "-d", "-m", "u:1000:rx", str(root / "d")], check=True,
                       capture_output=True)
        subprocess.run(["setfacl", "-m", "g:100:rwx", str(root / "d" / "sub")], check=True,
                       capture_output=True)
    except subprocess.CalledProcessError as e:
        pytest.skip(f"no ACLs here: {e.stderr.decode().strip()}")
    return root


def acls(root):
    """Every ACL of the tree below `root`, as getfacl shows them, with the modes."""
    r = subprocess.run(["getfacl", "-R", "-n", "-p", "d"], cwd=root, check=True,
                       capture_output=True)
    return r.stdout.decode()


def acl_records(archive):
    with tarfile.open(archive) as t:
        return {m.name: {k: v for k, v in m.pax_headers.items() if "acl" in k} for m in t}


@pytest.mark.parametrize("writer,reader", [("ours", "ours"), ("ours", "gnu"), ("gnu", "ours")])
@pytest.mark.parametrize("threads", ["--threads=1", "--threads=4"])
def test_acls_travel_both_ways_with_gnu_tar(tar, tmp_path, src, writer, reader, threads):
    archive = str(tmp_path / "a.tar")
    if writer == "ours":
        r = tar("--acls", "cf", archive, "-C", str(src), "d")
        assert (r.rc, r.err) == (0, b"")
    else:
        subprocess.run(["tar", "--acls", "--format=pax", "-cf", archive, "-C", str(src), "d"],
                       check=True)
    out = tmp_path / "out"
    out.mkdir()
    if reader == "ours":
        r = tar(threads, "--acls", "xf", archive, cwd=out)
        assert (r.rc, r.err) == (0, b"")
    else:
        subprocess.run(["tar", "--acls", "-xf", archive], cwd=out, check=True)
    assert acls(out) == acls(src)
    assert (out / "d" / "f").read_bytes() == b"f data"


def test_records_are_what_gnu_tar_writes(tar, tmp_path, src):
    ours = str(tmp_path / "ours.tar")
    gnu = str(tmp_path / "gnu.tar")
    r = tar("--acls", "cf", ours, "-C", str(src), "d")
    assert (r.rc, r.err) == (0, b"")
    subprocess.run(["tar", "--acls", "--format=pax", "-cf", gnu, "-C", str(src), "d"],
                   check=True)
    records = acl_records(ours)
    assert records == acl_records(gnu)
    # A file whose ACL is its mode alone carries none; a directory's default ACL travels.
    assert records["d/plain"] == {}
    assert "SCHILY.acl.default" in records["d"]


@pytest.mark.parametrize("options", [[], ["--acls", "--no-acls"]])
def test_not_asked_for_nothing_travels(tar, tmp_path, src, options):
    r = tar(*options, "cf", "a.tar", "-C", str(src), "d", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert b"SCHILY.acl" not in (tmp_path / "a.tar").read_bytes()
    r = tar("--acls", "cf", "b.tar", "-C", str(src), "d", cwd=tmp_path)
    out = tmp_path / "out"
    out.mkdir()
    r = tar(*options, "xf", str(tmp_path / "b.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert "user:1000" not in acls(out)


def test_unreadable_acl_text_is_reported(tar, tmp_path):
    needs_acl_tools()
    header = pax_header(("SCHILY.acl.access", "user::rw-\nnonsense\n"))
    (tmp_path / "a.tar").write_bytes(header + entry(b"f", b"data") + end_of_archive())
    out = tmp_path / "out"
    out.mkdir()
    r = tar("--acls", "xf", str(tmp_path / "a.tar"), cwd=out)
    # Reported, as a failed setxattr is; the file is there and the status stays.
    assert (r.rc, r.err) == (0, b'Could not setfacl "f": Invalid argument\n')
    assert (out / "f").read_bytes() == b"data"


def test_bsdtar_records_are_read(tar, tmp_path, src):
    # bsdtar writes star's form: entries apart by commas, a fourth field with the id.
    if shutil.which("bsdtar") is None:
        pytest.skip("bsdtar is not installed")
    archive = str(tmp_path / "b.tar")
    subprocess.run(["bsdtar", "--acls", "--format=pax", "-cf", archive, "-C", str(src), "d"],
                   check=True)
    assert b":1000," in (tmp_path / "b.tar").read_bytes()
    out = tmp_path / "out"
    out.mkdir()
    r = tar("--acls", "xf", archive, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert acls(out) == acls(src)
