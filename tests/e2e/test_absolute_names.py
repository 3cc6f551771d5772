"""-P (--absolute-names): create keeps leading '/' and "..", extraction writes such names
where they lead; without it create removes them with one warning and extraction stays in
its directory. Checked against GNU tar on the same archives."""
import io
import os
import shutil
import subprocess
import tarfile

import pytest

WARNING = b"tar: Removing leading '/' from member names\n"


def archive_of(path, entries):
    """Writes a tar of (name, data or None for a directory, hard link target or None)."""
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as t:
        for name, data, link in entries:
            info = tarfile.TarInfo(name)
            info.mtime = 1142328413
            if link is not None:
                info.type, info.linkname = tarfile.LNKTYPE, link
                t.addfile(info)
            elif data is None:
                info.type = tarfile.DIRTYPE
                t.addfile(info)
            else:
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))


def files_below(root):
    out = {}
    for base, _, files in os.walk(root):
        for n in files:
            p = os.path.join(base, n)
            out[os.path.relpath(p, root)] = open(p, "rb").read()
    return out


@pytest.mark.posix_only("absolute POSIX names")
def test_extraction_with_p_writes_where_names_lead_as_gnu_tar_does(tar, tmp_path):
    if shutil.which("tar") is None:
        pytest.fail("GNU tar is needed for this test")
    results = {}
    for who in ("ours", "gnu"):
        base = tmp_path / who
        (base / "work" / "in").mkdir(parents=True)
        archive_of(tmp_path / f"{who}.tar", [
            (f"{base}/abs/f", b"absolute", None),
            ("../up/g", b"parent", None),
            ("a/../b/h", b"inner", None),
            ("plain", b"plain", None),
            ("../hl", None, "../up/g"),
        ])
        cwd = base / "work" / "in"
        if who == "ours":
            r = tar("xPf", str(tmp_path / "ours.tar"), cwd=cwd)
            assert (r.rc, r.err) == (0, b"")
        else:
            subprocess.run(["tar", "xPf", str(tmp_path / "gnu.tar")], cwd=cwd, check=True)
        results[who] = files_below(base)
        assert os.stat(base / "work" / "hl").st_ino == os.stat(base / "work" / "up" / "g").st_ino
    assert results["ours"] == results["gnu"] == {
        "abs/f": b"absolute", "work/up/g": b"parent", "work/in/b/h": b"inner",
        "work/in/plain": b"plain", "work/hl": b"parent"}


def test_extraction_without_p_stays_in_its_directory(tar, tmp_path):
    (tmp_path / "in").mkdir()
    archive_of(tmp_path / "a.tar", [(f"{tmp_path}/abs/f", b"absolute", None),
                                    ("../up/g", b"parent", None)])
    r = tar("xf", "../a.tar", cwd=tmp_path / "in")
    assert r.rc == 1
    assert r.err == b'Could not extract "../up/g": a ".." component\n'
    assert files_below(tmp_path) == {f"in/{str(tmp_path)[1:]}/abs/f": b"absolute",
                                     "a.tar": (tmp_path / "a.tar").read_bytes()}


@pytest.mark.posix_only("absolute POSIX names")
@pytest.mark.parametrize("letters,expected,err", [
    ("cf", ["{t}/d/", "{t}/d/f", "up/x"], WARNING + b'tar: removing leading "../" from archived names\n'),
    ("cPf", ["/{t}/d/", "/{t}/d/f", "../up/x"], b""),
])
def test_create_names_against_gnu_tar(tar, tmp_path, letters, expected, err):
    (tmp_path / "w" / "d").mkdir(parents=True)
    (tmp_path / "w" / "d" / "f").write_bytes(b"f")
    (tmp_path / "up").mkdir()
    (tmp_path / "up" / "x").write_bytes(b"x")
    cwd = tmp_path / "w"
    r = tar(letters, "../a.tar", str(cwd / "d"), "../up/x", cwd=cwd)
    assert (r.rc, r.err) == (0, err)
    listing = subprocess.run(["tar", "tPf", str(tmp_path / "a.tar")], capture_output=True,
                             check=True).stdout.decode().splitlines()
    t = str(cwd)[1:]
    assert listing == [e.format(t=t) for e in expected]
    gnu = subprocess.run(["tar", letters, "../g.tar", str(cwd / "d"), "../up/x"], cwd=cwd,
                         capture_output=True, check=True)
    assert gnu.returncode == 0
    assert subprocess.run(["tar", "tPf", str(tmp_path / "g.tar")], capture_output=True,
                          check=True).stdout.decode().splitlines() == listing
