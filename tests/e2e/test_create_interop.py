"""Archives that we write of a real tree are read back whole by GNU tar, bsdtar, busybox tar,
Python's tarfile and our own reader: every name, every byte, link targets and hard links."""
import os
import random
import shutil
import subprocess
import tarfile

import pytest

MTIME = 1142328413
SIZES = [0, 1, 100, 511, 512, 513, 1024, 9728, 10239, 10240, 10241, 65543, (1 << 20) + 3]
UTF8_NAME = "héllo wörld ✓ 日本.txt"


def long_path(length):
    """A relative path of `length` characters under "names": components of at most 120."""
    parts, left = ["names"], length - len("names")
    while left > 121:
        parts.append(chr(ord("a") + len(parts)) * 120)
        left -= 121
    parts.append("z" * (left - 1))
    path = "/".join(parts)
    assert len(path) == length
    return path


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    """A tree under <tmp>/tree, and the archive of it that we wrote, <tmp>/ours.tar."""
    from conftest import run_tar
    base = tmp_path_factory.mktemp("interop")
    tree = base / "tree"
    rng = random.Random(3)
    for size in SIZES:
        path = tree / "files" / f"f{size}"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(rng.randbytes(size))
    for length in (99, 100, 101, 150, 255, 300):
        path = tree / long_path(length)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(f"{length}\n".encode())
    (tree / "empty").mkdir()
    (tree / UTF8_NAME).write_bytes("ünïcode\n".encode())
    os.symlink("files/f513", tree / "link")
    os.symlink("t" * 150, tree / "long-target")
    os.link(tree / "files" / "f100", tree / "hard")
    os.link(tree / long_path(300), tree / "hard-to-long")
    os.chmod(tree / "files" / "f1", 0o755)
    for root, dirs, files in os.walk(tree):
        for name in dirs + files:
            os.utime(os.path.join(root, name), (MTIME, MTIME), follow_symlinks=False)
    r = run_tar("cf", "ours.tar", "tree", cwd=base)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    # Directory times last: archiving reads, it does not change them.
    for root, dirs, _ in os.walk(tree):
        for name in dirs:
            os.utime(os.path.join(root, name), (MTIME, MTIME))
    return base


def source_names(base, slash=False):
    """The names archived from base/tree; with `slash`, directories' end with '/', as
    stored and listed."""
    end = "/" if slash else ""
    names = {"tree" + end}  # the operand has an entry of its own
    for root, dirs, files in os.walk(base / "tree"):
        for name in files:
            names.add(os.path.relpath(os.path.join(root, name), base))
        for name in dirs:
            names.add(os.path.relpath(os.path.join(root, name), base) + end)
    return names


def assert_same_tree(base, out, links=True):
    """Every object of base/tree is in out/tree with the same contents; with `links`, the
    links and permissions too."""
    for rel in source_names(base):
        src, got = base / rel, out / rel
        if src.is_symlink():
            if links:
                assert os.readlink(got) == os.readlink(src), rel
        elif src.is_dir():
            assert got.is_dir(), rel
        elif links or src.stat().st_nlink == 1:
            assert got.read_bytes() == src.read_bytes(), rel
    if links:
        for first, second in (("files/f100", "hard"), (long_path(300), "hard-to-long")):
            assert os.stat(out / "tree" / first).st_ino == os.stat(out / "tree" / second).st_ino
        assert (out / "tree" / "files" / "f1").stat().st_mode & 0o777 == 0o755


PEERS = {
    "gnu": (["tar", "tf", "ours.tar"], ["tar", "xf", "ours.tar", "-C"]),
    "bsdtar": (["bsdtar", "tf", "ours.tar"], ["bsdtar", "xf", "ours.tar", "-C"]),
    "busybox": (["busybox", "tar", "tf", "ours.tar"], ["busybox", "tar", "xf", "ours.tar", "-C"]),
}


@pytest.mark.parametrize("peer", PEERS)
def test_peer_lists_and_extracts_everything(source, tmp_path, peer):
    if shutil.which(PEERS[peer][0][0]) is None:
        pytest.fail(f"{PEERS[peer][0][0]} is needed for this test")
    listing = subprocess.run(PEERS[peer][0], cwd=source, capture_output=True, check=True)
    names = set(os.fsdecode(listing.stdout).splitlines())
    assert names == source_names(source, slash=True)
    subprocess.run([*PEERS[peer][1], str(tmp_path)], cwd=source, check=True)
    assert_same_tree(source, tmp_path)


def test_gnu_tar_compare_finds_no_difference(source):
    r = subprocess.run(["tar", "-d", "-f", "ours.tar"], cwd=source, capture_output=True)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")


def test_python_tarfile_reads_everything(source):
    with tarfile.open(source / "ours.tar") as archive:
        members = {m.name: m for m in archive.getmembers()}
        assert set(members) == source_names(source)
        for name, member in members.items():
            path = source / name
            if member.isreg():
                assert archive.extractfile(member).read() == path.read_bytes(), name
                assert member.mtime == MTIME
    assert members["tree/link"].issym() and members["tree/link"].linkname == "files/f513"
    assert members["tree/long-target"].linkname == "t" * 150
    hard = {"tree/hard", "tree/files/f100"}
    linked = [members[n] for n in hard if members[n].islnk()]
    assert len(linked) == 1 and linked[0].linkname in hard
    long_hard = {"tree/hard-to-long", "tree/" + long_path(300)}
    linked = [members[n] for n in long_hard if members[n].islnk()]
    assert len(linked) == 1 and linked[0].linkname in long_hard


def test_our_reader_round_trips(source, tmp_path, tar):
    listing = tar("tf", str(source / "ours.tar"))
    assert (listing.rc, listing.err) == (0, b"")
    assert set(os.fsdecode(listing.out).splitlines()) == source_names(source, slash=True)
    # Our extraction makes directories and files; links are refused with a report.
    r = tar("xf", str(source / "ours.tar"), cwd=tmp_path)
    assert r.rc == 0
    for line in r.err.splitlines():
        assert line.startswith((b'Could not create link "', b'Could not create symlink "'))
    assert_same_tree(source, tmp_path, links=False)
