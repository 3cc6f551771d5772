"""Everything is made beneath the extraction directory: links that stay inside are followed
on the way, also while the tree changes under the run."""
import os
import threading

import pytest

from fstree import tree
from tarblock import end_of_archive, entry, header

pytestmark = pytest.mark.posix_only("symbolic links")

REFUSED = b'Could not extract "%s": a symbolic link on the way leads outside\n'


def symlink(name, target):
    return header(name=name, typeflag=b"2", linkname=target, mode=0o777)


@pytest.fixture
def site(tmp_path):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "keep").write_bytes(b"keep")
    work = tmp_path / "work"
    work.mkdir()
    return tmp_path, work


def run(tar, site, *parts):
    root, work = site
    (root / "a.tar").write_bytes(b"".join(parts) + end_of_archive())
    r = tar("xf", str(root / "a.tar"), cwd=work)
    assert tree(root / "outside") == {"keep": b"keep"}
    return r


@pytest.mark.parametrize("made_by", ["archive", "user"])
def test_links_that_stay_inside_are_followed(tar, site, made_by):
    root, work = site
    links = [(b"docs", b"real/docs"), (b"real/up", b".."), (b"abs-inside", b"real/up/real")]
    parts = [header(name=b"real/docs/", typeflag=b"5")]
    if made_by == "archive":
        parts += [symlink(n, t) for n, t in links]
    else:
        (work / "real" / "docs").mkdir(parents=True)
        for n, t in links:
            os.symlink(t, work / n.decode())
    parts += [entry(b"docs/x", b"x"), header(name=b"docs/sub/", typeflag=b"5"),
              entry(b"docs/sub/y", b"y"), entry(b"real/up/docs/z", b"z"),
              entry(b"abs-inside/docs/w", b"w"),
              header(name=b"docs/h", typeflag=b"1", linkname=b"real/docs/x")]
    r = run(tar, site, *parts)
    assert (r.rc, r.err) == (0, b"")
    docs = work / "real" / "docs"
    assert {p: (docs / p).read_bytes() for p in ("x", "sub/y", "z", "w")} == {
        "x": b"x", "sub/y": b"y", "z": b"z", "w": b"w"}
    assert os.stat(docs / "h").st_ino == os.stat(docs / "x").st_ino


@pytest.mark.parametrize("target", [b"../outside", b"real/../../outside", b"/", b"/tmp"])
def test_links_that_lead_out_are_not_followed(tar, site, target):
    root, work = site
    r = run(tar, site, header(name=b"real/", typeflag=b"5"), symlink(b"l", target),
            entry(b"l/keep", b"evil"), entry(b"after", b"a"))
    assert (r.rc, r.err) == (1, REFUSED % b"l/keep")
    assert (work / "after").read_bytes() == b"a"


@pytest.mark.parametrize("threads", [[], ["--threads=1"]], ids=["threaded", "sequential"])
def test_the_tree_changing_during_the_run(tar, site, threads):
    # While the run goes on, another process swaps a directory of the archive for a link to
    # the outside and back: whatever it hits, nothing lands outside.
    root, work = site
    names = [b"swap/f%d" % i for i in range(3000)]
    (root / "a.tar").write_bytes(b"".join(entry(n, b"data") for n in names) + end_of_archive())
    stop = threading.Event()

    def swap():
        swap_dir = work / "swap"
        parked = work / "parked"
        while not stop.is_set():
            try:
                os.rename(swap_dir, parked)
                os.symlink(root / "outside", swap_dir)
                os.unlink(swap_dir)
                os.rename(parked, swap_dir)
            except OSError:
                pass

    swapper = threading.Thread(target=swap)
    swapper.start()
    try:
        r = tar(*threads, "xf", str(root / "a.tar"), cwd=work)
    finally:
        stop.set()
        swapper.join()
    assert r.rc in (0, 1)
    assert tree(root / "outside") == {"keep": b"keep"}
