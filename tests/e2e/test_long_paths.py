"""Deep trees and long paths, on every platform alike: a tree whose paths run to 300 and
1000 bytes, or 200 levels deep, with names beyond ASCII, goes from GNU tar (and, for the
Windows program, from our Linux program) to this program and back, compressed or not, and
lands whole (on Windows past its 259-byte MAX_PATH). The 4096-byte limit of a long-name
record stays, and the Windows-name refusals hold in every component of a long path."""
import os
import subprocess

import pytest

from tarblock import end_of_archive, entry, long_record
from tarenv import error_text, on_windows


def deep_tree(root, kind):
    """Makes below `root` the tree `kind`; returns the name of its top directory."""
    if kind == "300":
        parts = ["d" * 100, "e" * 100, "f" * 90]  # top/.../leaf.txt: 305 bytes
    elif kind == "1000":
        parts = [c * 199 for c in "ghijk"]  # 1013 bytes
    else:  # "200 levels"
        parts = ["l"] * 200
    top = root / "top"
    deepest = top.joinpath(*parts)
    deepest.mkdir(parents=True)
    (deepest / "leaf.txt").write_bytes(b"the leaf\n" * 100)
    middle = top.joinpath(*parts[: len(parts) // 2])
    (middle / "middle.bin").write_bytes(bytes(range(256)) * 40)
    # Names beyond ASCII: UTF-8 in the archive on both sides, the same letters on disk.
    (middle / "café 日本.txt").write_bytes(b"utf-8\n")
    (deepest / "empty").mkdir()
    return "top"


def tree_of(root):
    """Every path below `root` with its bytes (None for a directory)."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames:
            found[os.path.relpath(os.path.join(dirpath, name), root)] = None
        for name in filenames:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


# The tree, and the compression both sides use: each case in another format.
CASES = [
    ("300", None, None),
    ("300", "-j", ["j"]),
    ("1000", "-J", ["J"]),
    ("200 levels", "--zstd", ["--zstd"]),
    ("1000", "-z", ["z"]),
]


def create_args(archive, compression):
    """Our program's arguments that archive "top" into `archive` with `compression`."""
    letters = compression or []
    if letters and letters[0].startswith("--"):
        return ["cf", str(archive), *letters, "top"]
    return ["c" + "".join(letters) + "f", str(archive), "top"]


def linux_build():
    """Our Linux program beside the Windows one under test (TAR_LINUX_BIN, or the dev
    build), or None."""
    path = os.environ.get("TAR_LINUX_BIN") or os.path.join(
        os.path.dirname(__file__), "..", "..", "build", "dev", "tar")
    return os.path.abspath(path) if os.access(path, os.X_OK) else None


def peer_create(peer, archive, gnu_option, ours, cwd):
    if peer == "gnu":
        command = ["tar", "-c", *([gnu_option] if gnu_option else []), "-f", str(archive), "top"]
    else:
        command = [linux_build(), *create_args(archive, ours)]
    subprocess.run(command, cwd=cwd, check=True)


def peer_extract(peer, archive, cwd):
    command = ["tar", "-x", "-f", str(archive)] if peer == "gnu" else \
        [linux_build(), "xf", str(archive)]
    subprocess.run(command, cwd=cwd, check=True)


# GNU tar, and for the Windows program our Linux program too: the tree must come out the
# same whichever side wrote it.
@pytest.mark.parametrize("peer", ["gnu", "linux-build"])
@pytest.mark.parametrize("kind,gnu_option,ours", CASES,
                         ids=[f"{c[0]}-{c[1] or 'plain'}" for c in CASES])
def test_deep_tree_from_a_peer_and_back(tar, tmp_path, kind, gnu_option, ours, peer):
    if peer == "linux-build" and (not on_windows() or linux_build() is None):
        pytest.skip("no Linux build beside the Windows program under test")
    src = tmp_path / "src"
    src.mkdir()
    deep_tree(src, kind)
    expected = tree_of(src)

    # The peer's archive, extracted here.
    theirs = tmp_path / "theirs.tar"
    peer_create(peer, theirs, gnu_option, ours, src)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", str(theirs), cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert tree_of(out) == expected

    # Our archive of the tree just extracted, extracted by the peer.
    mine = tmp_path / "mine.tar"
    r = tar(*create_args(mine, ours), cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    back = tmp_path / "back"
    back.mkdir()
    peer_extract(peer, mine, back)
    assert tree_of(back) == expected


def test_long_name_records_keep_their_limit(tar, tmp_path):
    # Under wine the whole path, below the test's directory, is a Linux path too: 4096 at most.
    fits = b"/".join([b"p" * 200] * 15) + b"/file"
    data = (long_record(fits) + entry(b"short", b"fits\n") +
            long_record(b"a" * 4097) + entry(b"short2", b"too long\n") + end_of_archive())
    (tmp_path / "a.tar").write_bytes(data)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", "../a.tar", cwd=out)
    assert (r.rc, r.out, r.err) == (1, b"", b"invalid GNU extension tar header\n")
    assert (out / fits.decode()).read_bytes() == b"fits\n"
    assert not (out / "short2").exists()


# A long way down, then a component Windows reads as something else: refused wherever it
# stands, as in a short name.
DEEP = "/".join(["q" * 120] * 3)


@pytest.mark.parametrize("name", [f"{DEEP}/CON/x", f"{DEEP}/nul.txt", f"{DEEP}/x:stream",
                                  f"{DEEP}/dot./x", f"{DEEP}/blank "])
def test_windows_refusals_in_every_component_of_a_long_path(tar, tmp_path, name):
    data = (long_record(name.encode()) + entry(b"short", b"data") + entry(b"after", b"kept") +
            end_of_archive())
    (tmp_path / "a.tar").write_bytes(data)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", "../a.tar", cwd=out)
    assert (out / "after").read_bytes() == b"kept"
    if on_windows():
        assert (r.rc, r.err) == (
            1, b'Could not extract "%s": %s\n' % (name.encode(), error_text("not permitted")))
        assert sorted(os.listdir(out)) == ["after"]
    else:
        assert (r.rc, r.err) == (0, b"")
        assert (out / name).read_bytes() == b"data"
