"""A system-like tree (a set-user-ID program with a second name, a file capability, ACLs on a
file and a directory, extended attributes on a directory and a link, a sparse image, a FIFO,
other owners) backed up with --xattrs --acls --selinux -S and restored as root by ours and by
GNU tar in every pairing: the restored trees are the same, field by field."""
import os
import shutil
import subprocess

import pytest

pytestmark = [pytest.mark.posix_only("owners, ACLs and capabilities"),
              pytest.mark.skipif(os.geteuid() != 0, reason="owners and capabilities need root")]

OPTIONS = ["--xattrs", "--xattrs-include=*", "--acls", "--selinux"]


def system_tree(root):
    for tool in ("setfacl", "setcap"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is not installed")
    (root / "usr" / "bin").mkdir(parents=True)
    (root / "etc" / "d").mkdir(parents=True)
    (root / "var" / "lib").mkdir(parents=True)
    sudo = root / "usr" / "bin" / "sudo"
    sudo.write_bytes(b"#!/bin/sh\n")
    os.chmod(sudo, 0o4755)
    os.link(sudo, root / "usr" / "bin" / "sudoedit")
    (root / "usr" / "bin" / "ping").write_bytes(b"ping")
    conf = root / "etc" / "conf"
    conf.write_bytes(b"conf")
    os.chown(conf, 1000, 100)
    with open(root / "var" / "lib" / "img", "wb") as f:
        f.truncate(32 * 1024 * 1024)
        f.seek(20_000_000)
        f.write(b"data")
    os.symlink("/var/lib", root / "var" / "link")
    os.mkfifo(root / "var" / "fifo")
    try:
        subprocess.run(["setcap", "cap_net_raw+ep", str(root / "usr" / "bin" / "ping")],
                       check=True, capture_output=True)
        subprocess.run(["setfacl", "-m", "u:1000:rw", str(conf)], check=True, capture_output=True)
        subprocess.run(["setfacl", "-d", "-m", "g:100:rx", str(root / "etc" / "d")], check=True,
                       capture_output=True)
        os.setxattr(root / "etc" / "d", "user.x", b"1")
        os.setxattr(root / "var" / "link", "trusted.l", b"2", follow_symlinks=False)
    except (subprocess.CalledProcessError, OSError) as e:
        pytest.skip(f"this file system keeps no such attributes: {e}")


def snapshot(root):
    """Every object below `root`: type and mode, owner, link count, time, size, attributes
    (ACLs and capabilities among them), data, holes, link target."""
    seen = {}
    for path in sorted(root.rglob("*")):
        st = os.lstat(path)
        attrs = {k: os.getxattr(path, k, follow_symlinks=False)
                 for k in os.listxattr(path, follow_symlinks=False)}
        fields = [oct(st.st_mode), st.st_uid, st.st_gid, st.st_nlink, st.st_mtime_ns // 10**9,
                  attrs]
        if path.is_symlink():
            fields.append(os.readlink(path))
        elif path.is_file():
            fields += [st.st_size, path.read_bytes(), st.st_blocks * 512 < st.st_size]
        seen[str(path.relative_to(root))] = fields
    return seen


def run(tool, tar, args, cwd):
    if tool == "ours":
        r = tar(*args, cwd=cwd)
        assert (r.rc, r.err) == (0, b"")
    else:
        subprocess.run(["tar", *args], cwd=cwd, check=True)


@pytest.mark.parametrize("writer,reader", [("ours", "ours"), ("ours", "gnu"), ("gnu", "ours")])
def test_system_tree_restored_field_by_field(tar, tmp_path, writer, reader):
    src = tmp_path / "src"
    system_tree(src)
    archive = str(tmp_path / "backup.tar")
    run(writer, tar, [*OPTIONS, "-S", "-cpf", archive, "-C", str(src), "."], tmp_path)
    out = tmp_path / "out"
    out.mkdir()
    run(reader, tar, [*OPTIONS, "-xpf", archive, "-C", str(out)], tmp_path)
    assert snapshot(out) == snapshot(src)
