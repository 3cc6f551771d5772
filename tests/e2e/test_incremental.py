"""Incremental dumps (-g, -G, --level): a level 0, a change, a level 1, restored in order into a
fresh tree and compared with the source; crosswise with GNU tar (archives and snapshot files
both ways); what the dumpdirs remove on restore stays beneath the extraction directory."""
import os
import shutil
import subprocess
import time

import pytest

import fstree
from conftest import TAR_BIN, run_tar
from tarblock import data_blocks, end_of_archive, header

pytestmark = pytest.mark.posix_only("GNU tar as the peer, symbolic links")

GNU = shutil.which("tar") if os.path.realpath(shutil.which("tar") or "") != \
    os.path.realpath(TAR_BIN) else None
needs_gnu = pytest.mark.skipif(GNU is None, reason="GNU tar is not installed")


def write(path, data, mode=0o644):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    path.chmod(mode)


def make_tree(src):
    write(src / "d/a", b"a at level 0\n")
    write(src / "d/keep", b"unchanged\n", 0o600)
    write(src / "d/sub/b", b"b\n")
    write(src / "d/old/c", b"c in a directory renamed later\n", 0o640)
    write(src / "d/old/deep/e", b"e\n")
    (src / "d/old").chmod(0o750)
    os.symlink("keep", src / "d/link")
    write(src / "d/was-dir/inside", b"i\n")
    write(src / "d/was-file", b"f\n")


def change_tree(src):
    write(src / "d/new", b"a new file\n")
    with open(src / "d/a", "ab") as f:
        f.write(b"and more at level 1\n")
    (src / "d/sub/b").unlink()
    os.rename(src / "d/old", src / "d/renamed")
    (src / "d/empty").mkdir()
    # A file that becomes a directory, and a directory that becomes a file; the new
    # directory is made first, so that it cannot take the removed one's inode (GNU tar
    # would take that for a rename, which its own restore then stumbles over).
    (src / "d/was-file").unlink()
    write(src / "d/was-file/now", b"a directory\n")
    shutil.rmtree(src / "d/was-dir")
    write(src / "d/was-dir", b"now a file\n")


def after_the_dump(snapshot, scratch):
    """Waits until a file changed now is newer than the dump that left `snapshot` began:
    file times come from the kernel's coarse clock, which may lag the one the dump read its
    start from (a tick, or much more on a loaded virtual machine), so a fixed pause is not
    always enough. `scratch` is a directory outside the dumped tree on the same file
    system."""
    fields = snapshot.read_bytes().split(b"\n", 1)[1].split(b"\0")
    began = int(fields[0]) * 10**9 + int(fields[1])
    probe = scratch / ".clock-probe"
    deadline = time.monotonic() + 10
    while True:
        probe.write_bytes(b"")
        if os.stat(probe).st_mtime_ns > began:
            break
        assert time.monotonic() < deadline, "the file system's clock stands still"
        time.sleep(0.01)
    probe.unlink()


def tool(name):
    return TAR_BIN if name == "ours" else GNU


def run(name, *args, cwd):
    proc = subprocess.run([tool(name), *args], cwd=cwd, capture_output=True, timeout=60)
    assert proc.returncode == 0, (name, args, proc.stderr)
    return proc


def members(archive):
    proc = subprocess.run([TAR_BIN, "-tf", str(archive)], capture_output=True, check=True)
    return proc.stdout.decode().split()


def restored(root):
    """What a restore must give back: every name's kind, mode and contents."""
    return {name: (node.kind, node.mode if node.kind != "symlink" else None, node.data)
            for name, node in fstree.snapshot(root).items() if name != "."}


def dump_levels(tmp_path, first, second):
    """Level 0 by `first`, a change, level 1 by `second` with a copy of the snapshot file."""
    src = tmp_path / "src"
    make_tree(src)
    run(first, "-g", str(tmp_path / "l0.snar"), "-cf", str(tmp_path / "l0.tar"), "d", cwd=src)
    after_the_dump(tmp_path / "l0.snar", tmp_path)
    change_tree(src)
    shutil.copy(tmp_path / "l0.snar", tmp_path / "l1.snar")
    run(second, "-g", str(tmp_path / "l1.snar"), "-cf", str(tmp_path / "l1.tar"), "d", cwd=src)
    return src


LEVEL_CASES = [
    # (level 0 by, level 1 by, restored by, the restore's option)
    ("ours", "ours", "ours", ["-g", "/dev/null"]),
    ("ours", "ours", "ours", ["-G"]),
    ("ours", "ours", "gnu", ["-g", "/dev/null"]),
    ("gnu", "gnu", "ours", ["-g", "/dev/null"]),
    ("ours", "gnu", "ours", ["-g", "/dev/null"]),
    ("gnu", "ours", "ours", ["-g", "/dev/null"]),
    ("ours", "gnu", "gnu", ["-g", "/dev/null"]),
    ("gnu", "ours", "gnu", ["-g", "/dev/null"]),
]


@needs_gnu
@pytest.mark.parametrize("first,second,restorer,option", LEVEL_CASES,
                         ids=[f"{a}-{b}-restored-by-{c}{o[0]}" for a, b, c, o in LEVEL_CASES])
def test_levels_restore_the_source_tree(tmp_path, first, second, restorer, option):
    src = dump_levels(tmp_path, first, second)
    out = tmp_path / "out"
    out.mkdir()
    for level in ("l0.tar", "l1.tar"):
        run(restorer, *option, "-xf", str(tmp_path / level), cwd=out)
    assert restored(out) == restored(src)
    if second == "ours":
        # Only what changed, and every directory with its names.
        level1 = members(tmp_path / "l1.tar")
        assert "d/keep" not in level1 and "d/link" not in level1
        assert {"d/a", "d/new", "d/", "d/sub/", "d/empty/", "d/renamed/"} <= set(level1)


@needs_gnu
def test_our_snapshot_file_is_gnu_tars(tmp_path):
    src = tmp_path / "src"
    make_tree(src)
    run("ours", "-g", str(tmp_path / "s.snar"), "-cf", str(tmp_path / "l0.tar"), "d", cwd=src)
    text = (tmp_path / "s.snar").read_bytes()
    assert text.startswith(b"GNU tar-1.35-2\n")
    # The directory records: NFS flag, times, device, inode, name, the names it holds.
    st = os.stat(src / "d")
    record = b"0\0%d\0%d\0%d\0%d\0d\0Ya\0Ykeep\0Ylink\0Dold\0Dsub\0Dwas-dir\0Ywas-file\0\0\0" % (
        st.st_mtime_ns // 10**9, st.st_mtime_ns % 10**9, st.st_dev, st.st_ino)
    assert record in text.split(b"\n", 1)[1]
    # GNU tar reads it: nothing changed, so its next level holds only the directories.
    run("gnu", "-g", str(tmp_path / "s.snar"), "-cf", str(tmp_path / "l1.tar"), "d", cwd=src)
    assert all(name.endswith("/") for name in members(tmp_path / "l1.tar"))


@needs_gnu
def test_renames_that_go_round_are_restored(tmp_path):
    """Two directories that swapped names: GNU tar renames one through a temporary name."""
    src = tmp_path / "src"
    write(src / "d/a/one", b"1")
    write(src / "d/b/two", b"2")
    run("gnu", "-g", str(tmp_path / "s"), "-cf", str(tmp_path / "l0.tar"), "d", cwd=src)
    after_the_dump(tmp_path / "s", tmp_path)
    os.rename(src / "d/a", src / "d/t")
    os.rename(src / "d/b", src / "d/a")
    os.rename(src / "d/t", src / "d/b")
    run("gnu", "-g", str(tmp_path / "s"), "-cf", str(tmp_path / "l1.tar"), "d", cwd=src)
    assert b"Xd\0" in (tmp_path / "l1.tar").read_bytes()
    out = tmp_path / "out"
    out.mkdir()
    for level in ("l0.tar", "l1.tar"):
        run("ours", "-g", "/dev/null", "-xf", str(tmp_path / level), cwd=out)
    assert restored(out) == restored(src)


def test_level_0_option_dumps_everything_again(tmp_path, tar):
    src = tmp_path / "src"
    make_tree(src)
    snar = str(tmp_path / "s.snar")
    assert tar("-g", snar, "-cf", str(tmp_path / "l0.tar"), "d", cwd=src).rc == 0
    assert tar("-g", snar, "-cf", str(tmp_path / "l1.tar"), "d", cwd=src).rc == 0
    assert "d/keep" not in members(tmp_path / "l1.tar")
    result = tar("-g", snar, "--level=0", "-cf", str(tmp_path / "again.tar"), "d", cwd=src)
    assert result.rc == 0, result.err
    assert members(tmp_path / "again.tar") == members(tmp_path / "l0.tar")


def test_listing_shows_dumpdirs_as_directories(tmp_path, tar):
    src = tmp_path / "src"
    make_tree(src)
    assert tar("-g", str(tmp_path / "s"), "-cf", str(tmp_path / "a.tar"), "d", cwd=src).rc == 0
    listing = tar("-tvf", str(tmp_path / "a.tar")).out.decode().splitlines()
    directories = [line.split()[-1] for line in listing if line.startswith("d")]
    assert sorted(directories) == ["d/", "d/old/", "d/old/deep/", "d/sub/", "d/was-dir/"]


def test_pax_archives_carry_dumpdirs_in_records(tmp_path, tar):
    src = tmp_path / "src"
    make_tree(src)
    snar = str(tmp_path / "s")
    assert tar("--format=pax", "-g", snar, "-cf", str(tmp_path / "l0.tar"), "d",
               cwd=src).rc == 0
    after_the_dump(tmp_path / "s", tmp_path)
    change_tree(src)
    assert tar("--format=pax", "-g", snar, "-cf", str(tmp_path / "l1.tar"), "d",
               cwd=src).rc == 0
    assert b"GNU.dumpdir=" in (tmp_path / "l1.tar").read_bytes()
    for restorer in ("ours", "gnu") if GNU else ("ours",):
        out = tmp_path / restorer
        out.mkdir()
        for level in ("l0.tar", "l1.tar"):
            run(restorer, "-g", "/dev/null", "-xf", str(tmp_path / level), cwd=out)
        assert restored(out) == restored(src)


def test_removals_are_reported_with_v(tmp_path, tar):
    (tmp_path / "src/d").mkdir(parents=True)
    write(tmp_path / "src/d/kept", b"k")
    assert tar("-g", "/dev/null", "-cf", str(tmp_path / "a.tar"), "d",
               cwd=tmp_path / "src").rc == 0
    out = tmp_path / "out"
    write(out / "d/stray", b"s")
    (out / "d/stray-dir/inner").mkdir(parents=True)
    result = tar("-G", "-xvf", str(tmp_path / "a.tar"), cwd=out)
    assert result.rc == 0, result.err
    assert sorted(os.listdir(out / "d")) == ["kept"]
    assert b"tar: Deleting d/stray\n" in result.err
    assert b"tar: Deleting d/stray-dir\n" in result.err
    # Without -g or -G a dumpdir is a directory like any other: nothing goes.
    write(out / "d/stray", b"s")
    assert tar("-xf", str(tmp_path / "a.tar"), cwd=out).rc == 0
    assert (out / "d/stray").exists()


def dumpdir_entry(name, dumpdir):
    return header(name=name, mode=0o755, typeflag=b"D", size=len(dumpdir)) + \
        data_blocks(dumpdir)


def test_a_rename_replaces_what_stands_at_the_new_name(tmp_path, tar):
    """GNU tar takes a new directory whose inode a removed one had for that one renamed;
    the new name may then hold a file of the level before."""
    level0 = (dumpdir_entry(b"d/", b"Dold\0Ytaken\0\0") + dumpdir_entry(b"d/old/", b"Yf\0\0") +
              header(name=b"d/old/f", size=2) + data_blocks(b"f\n") +
              header(name=b"d/taken", size=2) + data_blocks(b"t\n") + end_of_archive())
    level1 = (dumpdir_entry(b"d/", b"Dtaken\0Rd/old\0Td/taken\0\0") +
              dumpdir_entry(b"d/taken/", b"Nf\0\0") + end_of_archive())
    out = tmp_path / "out"
    out.mkdir()
    for number, data in enumerate((level0, level1)):
        archive = tmp_path / f"l{number}.tar"
        archive.write_bytes(data)
        result = tar("-g", "/dev/null", "-xf", str(archive), cwd=out)
        assert (result.rc, result.err) == (0, b"")
    assert fstree.tree(out) == {"d": None, "d/taken": None, "d/taken/f": b"f\n"}


OUTSIDE_LINK = b"a symbolic link on the way leads outside"
PARENT = b'a ".." component'

HOSTILE_CASES = {
    # A name with "..": it only keeps what it names, and names nothing here.
    "dotdot-name": (dumpdir_entry(b"d/", b"Y../outside/x\0Ykept\0\0"), b""),
    # The entry's directory is a link to a directory outside: the link is replaced, never
    # followed.
    "linked-directory": (dumpdir_entry(b"link/", b"\0"), b""),
    # A directory below such a link: its parent leads out, nothing is made or removed there.
    "below-a-link": (dumpdir_entry(b"link/x/", b"\0"),
                     b'Could not extract "link/x": ' + OUTSIDE_LINK),
    # Renames that lead out, either way.
    "rename-out": (dumpdir_entry(b"d/", b"Ykept\0R../outside\0Td/moved\0\0"),
                   b'Could not rename directory "../outside": ' + PARENT),
    "rename-in": (dumpdir_entry(b"d/", b"Ykept\0Rd/kept\0T../outside/moved\0\0"),
                  b'Could not rename directory "../outside/moved": ' + PARENT),
    "rename-through-link": (dumpdir_entry(b"d/", b"Ykept\0Rlink/x\0Td/moved\0\0"),
                            b'Could not rename directory "link/x": ' + OUTSIDE_LINK),
}


@pytest.mark.parametrize("case", HOSTILE_CASES)
def test_removals_stay_beneath_the_root(tmp_path, tar, case):
    archive_bytes, error = HOSTILE_CASES[case]
    outside = tmp_path / "outside"
    write(outside / "x", b"outside")
    (outside / "dir").mkdir()
    root = tmp_path / "root"
    write(root / "d/kept", b"kept")
    os.symlink(str(outside), root / "link")
    before = fstree.snapshot(outside)
    archive = tmp_path / "a.tar"
    archive.write_bytes(archive_bytes + end_of_archive())
    result = tar("-g", "/dev/null", "-xf", str(archive), cwd=root)
    assert fstree.changes(before, fstree.snapshot(outside), ignore=("ctime_ns",)) == []
    assert (result.rc, result.err) == ((1, error + b"\n") if error else (0, b""))
    if case != "linked-directory":
        assert (root / "d/kept").exists()


def test_damaged_dumpdir_and_snapshot_are_reported(tmp_path, tar):
    root = tmp_path / "root"
    write(root / "d/kept", b"kept")
    archive = tmp_path / "a.tar"
    archive.write_bytes(dumpdir_entry(b"d/", b"Qbad\0") + end_of_archive())
    result = tar("-g", "/dev/null", "-xf", str(archive), cwd=root)
    assert (result.rc, result.err) == (1, b"tar: d: malformed dumpdir\n")
    assert (root / "d/kept").exists()
    snar = tmp_path / "s"
    snar.write_bytes(b"not a snapshot\n")
    result = tar("-g", str(snar), "-cf", str(tmp_path / "b.tar"), "d", cwd=root)
    assert (result.rc, result.err) == (1, b"tar: %s: not a snapshot file of format 2\n" % bytes(snar))
    assert not (tmp_path / "b.tar").exists()
    assert snar.read_bytes() == b"not a snapshot\n"
