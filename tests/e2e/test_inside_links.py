"""Extraction into any directory R: a symbolic link on the way whose absolute target lies
beneath R (var/run -> R/run) is followed there; one that leads anywhere else is refused,
and nothing is written outside R."""
import io
import os
import tarfile

import pytest

pytestmark = pytest.mark.posix_only("symbolic links resolved beneath the root")


def archive(path, entries):
    with tarfile.open(path, "w") as t:
        for name, link in entries:
            info = tarfile.TarInfo(name)
            if link is not None:
                info.type = tarfile.SYMTYPE
                info.linkname = link
                t.addfile(info)
            else:
                data = name.encode()
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))


# (the link var/l's target, with R for the extraction directory and O for one beside it;
#  where var/l/x lands below R, or None when it is refused)
CASES = {
    "absolute-inside": ("R/run", "run/x"),
    "the-root-itself": ("R", "x"),
    "relative-then-absolute": ("../var/abs", "run/x"),
    "absolute-outside": ("O", None),
    "a-sibling-that-shares-the-prefix": ("R2/run", None),
    "dot-dot-out-of-the-root": ("R/../O", None),
    "dot-dot-that-stays-inside": ("R/var/../run", "run/x"),
}


@pytest.mark.parametrize("case", sorted(CASES))
@pytest.mark.parametrize("threads", ["--threads=1", "--threads=4"])
def test_links_on_the_way(tar, tmp_path, case, threads):
    target, lands = CASES[case]
    root = tmp_path / "R"
    (root / "run").mkdir(parents=True)
    (tmp_path / "O").mkdir()
    (tmp_path / "R2" / "run").mkdir(parents=True)
    text = target.replace("R2", str(tmp_path / "R2")) if target.startswith("R2") else \
        target.replace("R", str(root), 1).replace("O", str(tmp_path / "O"))
    # The link comes with the archive, as a backup of a system holds var/run -> /run.
    archive(tmp_path / "a.tar", [("var/abs", str(root / "run")), ("var/l", text),
                                 ("var/l/x", None), ("ok", None)])
    r = tar(threads, "xf", str(tmp_path / "a.tar"), "-C", str(root))
    outside = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*")
                     if p.is_file() and not p.is_relative_to(root) and p.name != "a.tar")
    assert outside == []
    assert (root / "ok").read_bytes() == b"ok"
    if lands is None:
        assert r.rc == 1
        assert r.err == b'Could not extract "var/l/x": a symbolic link on the way leads outside\n'
    else:
        assert (r.rc, r.err) == (0, b"")
        assert (root / lands).read_bytes() == b"var/l/x"
        assert os.path.islink(root / "var" / "l")


def test_a_link_already_there_is_followed_the_same_way(tar, tmp_path):
    root = tmp_path / "R"
    (root / "run").mkdir(parents=True)
    (root / "var").mkdir()
    os.symlink(root / "run", root / "var" / "run")
    archive(tmp_path / "a.tar", [("var/run/daemon/pid", None)])
    r = tar("xf", str(tmp_path / "a.tar"), "-C", str(root))
    assert (r.rc, r.err) == (0, b"")
    assert (root / "run" / "daemon" / "pid").read_bytes() == b"var/run/daemon/pid"
