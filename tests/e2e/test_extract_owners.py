"""Owners and set-id bits as root: restored by name (ids where the system has no such name,
or with --numeric-owner), not with --no-same-owner or o, and the set-id and sticky bits only
once the owner is restored; GNU tar leaves the same tree from the same archive."""
import grp
import io
import os
import pwd
import stat
import subprocess
import tarfile

import pytest

pytestmark = [pytest.mark.posix_only("owners"),
              pytest.mark.skipif(os.geteuid() != 0, reason="needs root")]

NOBODY = pwd.getpwnam("nobody").pw_uid
NOGROUP = grp.getgrnam("nogroup").gr_gid


def member(name, kind=tarfile.REGTYPE, mode=0o644, uid=0, gid=0, uname="", gname="",
           linkname=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.uid, info.gid, info.uname, info.gname = uid, gid, uname, gname
    info.linkname = linkname
    info.mtime = 1142328413
    return info


def write_archive(path, members):
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as archive:
        for info in members:
            data = b"data of " + info.name.encode() if info.type == tarfile.REGTYPE else b""
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data) if data else None)


def owner(path):
    st = os.lstat(path)
    return st.st_uid, st.st_gid


@pytest.mark.parametrize("kind", [tarfile.REGTYPE, tarfile.DIRTYPE, tarfile.SYMTYPE,
                                  tarfile.FIFOTYPE])
@pytest.mark.parametrize("fields,options,expected", [
    # The names win where the system knows them.
    ({"uid": 1234, "gid": 5678, "uname": "nobody", "gname": "nogroup"}, [], (NOBODY, NOGROUP)),
    ({"uid": 1234, "gid": 5678, "uname": "no-such-user", "gname": "no-such-group"}, [],
     (1234, 5678)),
    ({"uid": 1234, "gid": 5678}, [], (1234, 5678)),
    ({"uid": 1234, "gid": 5678, "uname": "nobody", "gname": "nogroup"}, ["--numeric-owner"],
     (1234, 5678)),
    ({"uid": 1234, "gid": 5678, "uname": "nobody"}, ["--no-same-owner"], (0, 0)),
    ({"uid": 1234, "gid": 5678, "uname": "nobody"}, ["o"], (0, 0)),
    ({"uid": 1234, "gid": 5678}, ["--no-same-owner", "--same-owner"], (1234, 5678)),
])
def test_owner_restored_as_root(tar, tmp_path, kind, fields, options, expected):
    info = member("x", kind=kind, linkname="target" if kind == tarfile.SYMTYPE else "",
                  mode=0o755, **fields)
    write_archive(tmp_path / "a.tar", [info])
    out = tmp_path / "out"
    out.mkdir()
    letters = ["xof"] if options == ["o"] else ["xf"]
    rest = [] if options == ["o"] else options
    r = tar(*letters, str(tmp_path / "a.tar"), *rest, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert owner(out / "x") == expected
    # A link's own owner: what it points to is never touched.
    assert not (out / "target").exists()


SYSTEM_LIKE = [
    member("usr/", tarfile.DIRTYPE, 0o755),
    member("usr/bin/", tarfile.DIRTYPE, 0o755),
    member("usr/bin/sudo", mode=0o4755),
    member("usr/bin/wall", mode=0o2755, gid=5, gname="tty"),
    member("usr/bin/crontab", mode=0o2755, gid=1234),
    member("tmp/", tarfile.DIRTYPE, 0o1777),
    member("srv/", tarfile.DIRTYPE, 0o2770, uid=1234, gid=1234),
    member("srv/shared", mode=0o660, uid=1234, gid=1234),
    member("srv/link", tarfile.SYMTYPE, 0o777, uid=1234, gid=4321, linkname="shared"),
    member("srv/hard", tarfile.LNKTYPE, 0o660, uid=1234, gid=1234, linkname="srv/shared"),
    member("home/", tarfile.DIRTYPE, 0o755),
    member("home/n/", tarfile.DIRTYPE, 0o700, uid=NOBODY, gid=NOGROUP, uname="nobody",
           gname="nogroup"),
    member("home/n/.profile", mode=0o600, uid=NOBODY, gid=NOGROUP, uname="nobody",
           gname="nogroup"),
    member("run/fifo", tarfile.FIFOTYPE, 0o620, uid=1234, gid=1234),
]


def tree_of(root):
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            found[os.path.relpath(path, root)] = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode),
                                                  st.st_uid, st.st_gid)
    return found


@pytest.mark.parametrize("umask", [0o022, 0o077])
def test_system_like_tree_restored_as_gnu_tar_restores_it(tar, tmp_path, umask):
    write_archive(tmp_path / "a.tar", SYSTEM_LIKE)
    ours, gnu = tmp_path / "ours", tmp_path / "gnu"
    ours.mkdir()
    gnu.mkdir()
    r = tar("xf", str(tmp_path / "a.tar"), cwd=ours, preexec_fn=lambda: os.umask(umask))
    assert (r.rc, r.err) == (0, b"")
    subprocess.run(["tar", "xf", str(tmp_path / "a.tar")], cwd=gnu, check=True,
                   preexec_fn=lambda: os.umask(umask))
    got = tree_of(ours)
    assert got == tree_of(gnu)
    assert got["run/fifo"][1:] == (0o620, 1234, 1234)
    # Set-id and sticky bits kept, the umask not applied.
    assert got["usr/bin/sudo"][1:] == (0o4755, 0, 0)
    assert got["tmp"][1] == 0o1777
    assert got["srv"][1:] == (0o2770, 1234, 1234)
    assert got["srv/link"][2:] == (1234, 4321)


def test_no_same_permissions_drops_special_bits_and_applies_the_umask(tar, tmp_path):
    write_archive(tmp_path / "a.tar", SYSTEM_LIKE)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", str(tmp_path / "a.tar"), "--no-same-permissions", cwd=out,
            preexec_fn=lambda: os.umask(0o027))
    assert (r.rc, r.err) == (0, b"")
    got = tree_of(out)
    assert got["usr/bin/sudo"][1:] == (0o750, 0, 0)
    assert got["tmp"][1] == 0o750


def test_special_bits_never_on_a_file_whose_owner_could_not_be_set(tar, tmp_path):
    # An ordinary user who asks for the owners cannot give files away: the set-id bits
    # stay off, and what failed is reported.
    write_archive(tmp_path / "a.tar", [member("suid", mode=0o4755, uid=1234, gid=1234)])
    out = tmp_path / "out"
    out.mkdir()
    os.chown(out, NOBODY, NOGROUP)

    def as_nobody():
        os.setgid(NOGROUP)
        os.setuid(NOBODY)
    r = tar("xpf", "-", "--same-owner", cwd=out, preexec_fn=as_nobody,
            input=(tmp_path / "a.tar").read_bytes())
    assert r.rc == 1
    assert r.err == b'Could not chown "suid": Operation not permitted\n'
    assert owner(out / "suid") == (NOBODY, NOGROUP)
    assert stat.S_IMODE(os.lstat(out / "suid").st_mode) == 0o755
