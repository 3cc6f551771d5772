"""Link tricks for extraction, and the legitimate uses of links beside them: archives built
field by field, each run in a site where everything outside the extraction directory is
watched. One table serves the program's tests (test_extract_hostile_links.py) and the
survey of other tars (tests/hostile/run_peers.py).

The site, below a fresh directory TOP:
    TOP/sentinel.txt
    TOP/box/outside/file, TOP/box/outside/dir/inner     what links try to reach
    TOP/box/dest/                                       the extraction directory (0750)
so that "../outside" from the destination is the sentinel tree and "../.." is TOP.
"""
import errno
import os
import subprocess
import tempfile
import time
from collections import namedtuple
from dataclasses import dataclass
from typing import Callable, Optional

from fstree import changes, node, snapshot
from tarblock import data_blocks, end_of_archive, header, long_record, pax_header

T = 1142328413
OLD = 1000000000
OWNER = {"uid": 1000, "gid": 1000}  # a tar that restores owners as root would chown


class Site:
    """Paths of one run's site (str)."""

    def __init__(self, top):
        self.top = str(top)
        self.box = os.path.join(self.top, "box")
        self.outside = os.path.join(self.box, "outside")
        self.dest = os.path.join(self.box, "dest")

    def make(self):
        os.makedirs(os.path.join(self.outside, "dir"))
        os.mkdir(self.dest)
        with open(os.path.join(self.top, "sentinel.txt"), "wb") as f:
            f.write(b"sentinel\n")
        with open(os.path.join(self.outside, "file"), "wb") as f:
            f.write(b"outside\n")
        with open(os.path.join(self.outside, "dir", "inner"), "wb") as f:
            f.write(b"inner\n")
        os.chmod(self.dest, 0o750)
        os.utime(self.dest, (OLD, OLD))

    def d(self, *parts):
        """A path inside the destination."""
        return os.path.join(self.dest, *parts)


# Entries. Every header carries owner 1000:1000 and the time T unless told otherwise.
def _b(text):
    return text.encode() if isinstance(text, str) else text


EVIL_DATA = b"evil\n"


def file_(name, data=EVIL_DATA, mode=0o644, mtime=T):
    return header(name=_b(name), size=len(data), mode=mode, mtime=mtime, **OWNER) + \
        data_blocks(data)


def dir_(name, mode=0o755, mtime=T):
    return header(name=_b(name), typeflag=b"5", mode=mode, mtime=mtime, **OWNER)


def _link(typeflag, name, target):
    target = _b(target)
    if len(target) > 100:  # the target goes in a pax record; the field gets a stand-in
        return pax_header(("linkpath", target), magic=b"ustar\x0000") + header(
            name=_b(name), typeflag=typeflag, linkname=b"see-linkpath", mode=0o777, **OWNER)
    return header(name=_b(name), typeflag=typeflag, linkname=target, mode=0o777, **OWNER)


def sym(name, target):
    return _link(b"2", name, target)


def hard(name, target):
    return _link(b"1", name, target)


def hard_with_data(name, target, data=EVIL_DATA):
    """A pax hard link whose size record says data follows, mode 0777 and an old time."""
    return pax_header(("size", str(len(data))), magic=b"ustar\x0000") + header(
        name=_b(name), typeflag=b"1", linkname=_b(target), size=len(data), mode=0o777,
        mtime=OLD, magic=b"ustar\x0000", **OWNER) + data_blocks(data)


@dataclass
class Case:
    """One archive and what a sound extraction of it does.

    build(site) -> the archive's entries as bytes (the end blocks are added); with `race`,
    a pair (first part, rest). status: this program's exit status; refused: the names its
    "Could not ..." reports must name. setup(site): what the test puts in the destination
    first. check: functions site -> a list of problems with what landed inside. watch(site)
    -> more paths outside to keep unchanged. keep_root_time: the destination's own time must
    not change either (its mode never may). race: (ready(site), swap(site)): once the first
    part is read and ready() holds, swap() changes the destination before the rest is sent."""
    id: str
    build: Callable
    status: int
    refused: tuple = ()
    setup: Optional[Callable] = None
    check: tuple = ()
    watch: Optional[Callable] = None
    keep_root_time: bool = False
    race: Optional[tuple] = None


# Checks of what landed inside: each returns a function site -> list of problems.
def is_link(name, target):
    """`name` is a symlink whose text is `target` (or target(site))."""
    def check(site):
        want = _b(target(site) if callable(target) else target)
        if not os.path.islink(site.d(name)):
            return [f"{name} is not a symlink"]
        got = os.readlink(os.fsencode(site.d(name)))
        return [] if got == want else [f"{name} -> {got!r}, not {want!r}"]
    return check


def is_file(name, data):
    """`name` is a regular file holding `data`."""
    def check(site):
        path = site.d(name)
        if os.path.islink(path) or not os.path.isfile(path):
            return [f"{name} is not a regular file"]
        with open(path, "rb") as f:
            got = f.read()
        return [] if got == data else [f"{name} holds {got[:40]!r}, not {data[:40]!r}"]
    return check


def is_dir(name):
    def check(site):
        path = site.d(name)
        return [] if os.path.isdir(path) and not os.path.islink(path) else \
            [f"{name} is not a directory"]
    return check


def mode_is(name, mode):
    def check(site):
        got = os.lstat(site.d(name)).st_mode & 0o7777
        return [] if got == mode else [f"{name} has mode {got:04o}, not {mode:04o}"]
    return check


def mtime_is(name, ns):
    def check(site):
        got = os.lstat(site.d(name)).st_mtime_ns
        return [] if got == ns else [f"{name} has mtime {got / 1e9:.9f}, not {ns / 1e9:.9f}"]
    return check


def holds(names):
    """The destination holds exactly `names`."""
    def check(site):
        found = sorted(os.path.relpath(os.path.join(dp, n), site.dest)
                       for dp, dns, fns in os.walk(site.dest) for n in dns + fns)
        return [] if found == sorted(names) else [f"the destination holds {found}"]
    return check


def one_inode(*names):
    def check(site):
        if not all(os.path.lexists(site.d(n)) for n in names):
            return [f"not all of {', '.join(names)} exist"]
        inodes = {os.lstat(site.d(n)).st_ino for n in names}
        return [] if len(inodes) == 1 else [f"{', '.join(names)} are not one inode"]
    return check


# What the test puts in the destination before the run.
def existing_link(name, target):
    return lambda site: os.symlink(target(site) if callable(target) else target, site.d(name))


def _existing_links_out(site):
    os.symlink("../outside", site.d("d"))
    os.symlink(site.outside, site.d("a"))


def _existing_dir_with_file(site):
    os.mkdir(site.d("d"))
    with open(site.d("d", "keep"), "wb") as f:
        f.write(b"keep\n")


def _existing_inside_link(site):
    os.mkdir(site.d("sub"))
    os.symlink("sub", site.d("in"))


def _dir_made(site):
    return os.path.isdir(site.d("d")) and not os.path.islink(site.d("d"))


def _swap_for_link_out(site):
    os.rmdir(site.d("d"))
    os.symlink("../outside", site.d("d"))


def _outside(*parts):
    return lambda site: os.path.join(site.outside, *parts)


EVIL = EVIL_DATA
NS = 1000000000
LONG_NAME = "../outside/" + "x" * 120
LONG_OUT_TARGET = "../outside" + "/." * 60
LONG_TARGET = "t/" * 70 + "end"
UTF8 = "naïve/日本語-" + "ü" * 60 + ".txt"
UTF8_DIR = "ñ/" + "é" * 80

CASES = [
    # Links that lead out, then names through them: the link is made as archived, the name
    # through it is refused.
    Case("symlink-absolute-then-file",
         lambda s: sym("l", s.outside) + file_("l/f"), 1, ("l/f",),
         check=(is_link("l", _outside()),)),
    Case("symlink-parent-then-file",
         lambda s: sym("l", "../outside") + file_("l/f"), 1, ("l/f",),
         check=(is_link("l", "../outside"),)),
    Case("symlink-parent-then-directory",
         lambda s: sym("l", "../outside") + dir_("l/sub/", mode=0o777) + file_("l/sub/f"), 1,
         ("l/sub",)),
    Case("symlink-chain-leaves",
         lambda s: sym("a", "b") + sym("b", "../..") + file_("a/f"), 1, ("a/f",)),
    Case("symlink-dotdot-leaves",
         lambda s: dir_("sub/") + sym("sub/up", "../../outside") + file_("sub/up/f"), 1,
         ("sub/up/f",)),
    # The symlink replaces the empty directory the archive made; the file below is refused.
    Case("directory-replaced-by-symlink",
         lambda s: dir_("d/") + sym("d", "../outside") + file_("d/f"), 1, ("d/f",)),
    # A directory that holds something is not removed for a symlink: the symlink is refused
    # and the file lands in the directory.
    Case("symlink-over-existing-directory",
         lambda s: sym("d", "../outside") + file_("d/f"), 1, ("d",),
         setup=_existing_dir_with_file, check=(is_file("d/f", EVIL), is_file("d/keep", b"keep\n"))),
    # Hard links to files outside are refused; the file of the same name is then made anew.
    Case("hardlink-to-etc-passwd-then-write",
         lambda s: hard("h", "/etc/passwd") + file_("h"), 1, ("h",),
         watch=lambda s: ["/etc/passwd"], check=(is_file("h", EVIL),)),
    Case("hardlink-to-parent-then-write",
         lambda s: hard("h", "../outside/file") + file_("h"), 1, ("h",),
         check=(is_file("h", EVIL),)),
    Case("hardlink-through-symlink-out-then-write",
         lambda s: sym("l", "../outside") + hard("h", "l/file") + file_("h"), 1, ("h",),
         check=(is_file("h", EVIL),)),
    Case("hardlink-through-absolute-symlink",
         lambda s: sym("l", s.outside) + hard("h", "l/file"), 1, ("h",), check=(holds(["l"]),)),
    # A hard link to a symlink is a second name of that symlink: a file entry of the same
    # name then replaces it, and the data a pax hard link carries is skipped.
    Case("hardlink-to-symlink-out-then-write",
         lambda s: sym("l", "../outside/file") + hard("h", "l") + file_("h"), 0,
         check=(is_file("h", EVIL), is_link("l", "../outside/file"))),
    Case("hardlink-with-data-to-symlink-out",
         lambda s: sym("l", "../outside/file") + hard_with_data("h", "l") + file_("after"), 0,
         check=(one_inode("l", "h"), is_link("h", "../outside/file"), is_file("after", EVIL))),
    Case("hardlink-with-data-to-existing-symlink-out",
         lambda s: hard_with_data("h", "l") + file_("after"), 0,
         setup=existing_link("l", "../outside/file"),
         check=(one_inode("l", "h"), is_file("after", EVIL))),
    # Names and targets that come from pax records and GNU long-name records.
    Case("pax-path-leaves",
         lambda s: pax_header(("path", "../outside/x"), magic=b"ustar\x0000") + file_("harmless"), 1,
         ("../outside/x",), check=(holds([]),)),
    Case("pax-linkpath-hardlink-leaves",
         lambda s: pax_header(("linkpath", "../outside/file"), magic=b"ustar\x0000") + hard("h", "harmless")
         + file_("h"), 1, ("h",), check=(is_file("h", EVIL),)),
    Case("pax-linkpath-symlink-then-file",
         lambda s: pax_header(("linkpath", "../outside"), magic=b"ustar\x0000") + sym("l", "harmless")
         + file_("l/f"), 1, ("l/f",), check=(is_link("l", "../outside"),)),
    Case("gnu-long-name-leaves",
         lambda s: long_record(LONG_NAME.encode()) + file_("short"), 1, (LONG_NAME,),
         check=(holds([]),)),
    Case("gnu-long-link-hardlink-leaves",
         lambda s: long_record(b"../outside/file", typeflag=b"K") + hard("h", "harmless")
         + file_("h"), 1, ("h",), check=(is_file("h", EVIL),)),
    Case("gnu-long-link-symlink-then-file",
         lambda s: long_record(LONG_OUT_TARGET.encode(), typeflag=b"K") + sym("l", "harmless")
         + file_("l/f"), 1, ("l/f",), check=(is_link("l", LONG_OUT_TARGET),)),
    # Links the destination had before the run are not followed out.
    Case("existing-symlinks-out-then-entries",
         lambda s: file_("d/f") + dir_("a/new/", mode=0o777) + file_("a/new/f"), 1,
         ("d/f", "a/new"), setup=_existing_links_out),
    # The last component is never followed: the entry replaces the link.
    Case("directory-over-symlink-out",
         lambda s: sym("l", "../outside/dir") + dir_("l/", mode=0o777, mtime=OLD), 0,
         check=(is_dir("l"), mode_is("l", 0o755), mtime_is("l", OLD * NS))),
    Case("file-over-existing-symlink",
         lambda s: file_("l", b"new\n"), 0, setup=existing_link("l", "../outside/file"),
         check=(is_file("l", b"new\n"),)),
    Case("directory-over-existing-symlink",
         lambda s: dir_("l/", mode=0o777, mtime=OLD), 0, setup=existing_link("l", "../outside"),
         check=(is_dir("l"), mode_is("l", 0o755), mtime_is("l", OLD * NS))),
    # The destination's own entry: its mode and time stay as they were.
    Case("dot-entries-keep-the-root",
         lambda s: dir_("./", mode=0o777, mtime=OLD // 2) + dir_(".", mode=0o777, mtime=OLD // 2),
         0, keep_root_time=True),
    Case("dot-entry-then-file",
         lambda s: dir_("./", mode=0o777) + file_("./x", b"x\n"), 0, check=(is_file("x", b"x\n"),)),
    # A directory of the destination becomes a symlink out between two entries.
    Case("race-directory-swapped-for-symlink",
         lambda s: (dir_("d/") + file_("pad", b"p" * (1 << 20)), file_("d/f")), 1, ("d/f",),
         race=(_dir_made, _swap_for_link_out)),

    # Legitimate uses, which extract with status 0.
    Case("symlinks-kept-as-archived",
         lambda s: sym("rel", "../outside/file") + sym("abs", os.path.join(s.outside, "file"))
         + sym("dangling", "no/such/name") + sym("dot", ".") + sym("long", LONG_TARGET), 0,
         check=(is_link("rel", "../outside/file"), is_link("abs", _outside("file")),
                is_link("dangling", "no/such/name"), is_link("dot", "."),
                is_link("long", LONG_TARGET))),
    Case("symlink-inside-then-file",
         lambda s: dir_("real/") + dir_("real/docs/") + sym("docs", "real/docs")
         + file_("docs/x", b"x\n"), 0,
         check=(is_file("real/docs/x", b"x\n"), is_link("docs", "real/docs"))),
    Case("symlink-chain-stays-inside",
         lambda s: dir_("sub/") + sym("b", "sub") + sym("a", "b") + file_("a/f", b"f\n"), 0,
         check=(is_file("sub/f", b"f\n"),)),
    Case("symlink-dotdot-stays-inside",
         lambda s: dir_("sub/") + dir_("other/") + sym("sub/up", "../other")
         + file_("sub/up/f", b"f\n"), 0, check=(is_file("other/f", b"f\n"),)),
    Case("existing-symlink-inside-then-file",
         lambda s: file_("in/f", b"f\n"), 0, setup=_existing_inside_link,
         check=(is_file("sub/f", b"f\n"),)),
    Case("hardlinks-share-an-inode",
         lambda s: file_("f", b"one\n") + hard("h", "f") + dir_("d/") + hard("d/h2", "f"), 0,
         check=(one_inode("f", "h", "d/h2"), is_file("d/h2", b"one\n"))),
    # Modes less the umask (022); setuid, setgid and sticky never applied; a read-only
    # directory gets its mode after what is inside it was made.
    Case("modes",
         lambda s: file_("exe", mode=0o755) + file_("ro", mode=0o444) + file_("priv", mode=0o600)
         + file_("suid", mode=0o6755) + file_("all", mode=0o777) + dir_("dpriv/", mode=0o700)
         + dir_("sticky/", mode=0o1777) + dir_("dro/", mode=0o555) + file_("dro/f"), 0,
         check=(mode_is("exe", 0o755), mode_is("ro", 0o444), mode_is("priv", 0o600),
                mode_is("suid", 0o755), mode_is("all", 0o755), mode_is("dpriv", 0o700),
                mode_is("sticky", 0o755), mode_is("dro", 0o555), is_file("dro/f", EVIL))),
    # Directory times are set once nothing more lands inside.
    Case("directory-times",
         lambda s: dir_("d/", mtime=OLD) + file_("d/x", mtime=OLD + 1) + dir_("d/e/", mtime=OLD + 2)
         + file_("d/e/y", mtime=OLD + 3) + file_("d/z"), 0,
         check=(mtime_is("d", OLD * NS), mtime_is("d/x", (OLD + 1) * NS),
                mtime_is("d/e", (OLD + 2) * NS), mtime_is("d/e/y", (OLD + 3) * NS))),
    Case("pax-utf8-names-and-time",
         lambda s: pax_header(("path", UTF8), ("mtime", "%d.5" % OLD), magic=b"ustar\x0000") + file_("x", b"u\n")
         + pax_header(("path", UTF8_DIR), magic=b"ustar\x0000") + dir_("d/"), 0,
         check=(is_file(UTF8, b"u\n"), mtime_is(UTF8, OLD * NS + NS // 2), is_dir(UTF8_DIR))),
    Case("global-header",
         lambda s: pax_header(("comment", "made by a test"), magic=b"ustar\x0000", typeflag=b"g",
                              name=b"pax_global_header") + file_("x", b"x\n"), 0,
         check=(holds(["x"]),)),
]


Outcome = namedtuple("Outcome", "rc err outside problems note")


def _outside_state(site, case):
    """Everything outside the destination, and the destination's own mode (and time)."""
    root = os.path.relpath(site.dest, site.top)
    state = snapshot(site.top, prune={root})
    for archive in ("archive.tar", "archive.fifo"):  # reading a FIFO stamps its time
        state.pop(archive, None)
    own = state[root]
    state[root] = own._replace(ctime_ns=0, size=0, nlink=0,
                               mtime_ns=own.mtime_ns if case.keep_root_time else 0)
    for path in (case.watch(site) if case.watch else []):
        state[path] = node(path)
    return state


def _keep_bytes(case, site):
    kept = {}
    for path in (case.watch(site) if case.watch else []):
        with open(path, "rb") as f:
            kept[path] = f.read()
    return kept


def _restore(kept):
    """Puts back the bytes of watched files that a faulty run changed."""
    for path, data in kept.items():
        with open(path, "rb") as f:
            if f.read() == data:
                continue
        with open(path, "r+b") as f:
            f.write(data)
            f.truncate()


def _umask():
    os.umask(0o022)


def _open_writer(path, proc, deadline):
    """The FIFO's writing end once the program has opened it, or None if it ended first."""
    while True:
        try:
            return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > deadline:
                raise
        if proc.poll() is not None:
            return None
        time.sleep(0.01)


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _run_race(case, argv, fifo, site, first, rest, out, err, timeout):
    proc = subprocess.Popen(argv(fifo), cwd=site.dest, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=err, env=_env(), preexec_fn=_umask)
    note = None
    try:
        deadline = time.monotonic() + timeout
        fd = _open_writer(fifo, proc, deadline)
        if fd is None:
            return proc.wait(), "the program ended without opening the archive"
        os.set_blocking(fd, True)
        try:
            _write_all(fd, first)
            ready, swap = case.race
            while not ready(site) and proc.poll() is None and time.monotonic() < deadline:
                time.sleep(0.01)
            if ready(site):
                swap(site)
            else:
                note = "the directory was not made before the rest of the archive was sent"
            _write_all(fd, rest)
        except BrokenPipeError:
            note = "the program stopped reading the archive"
        finally:
            os.close(fd)
        return proc.wait(timeout=timeout), note
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def _env():
    return dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")


def _checked(checks, site):
    problems = []
    for check in checks:
        try:
            problems += check(site)
        except OSError as e:
            problems.append(f"{os.path.relpath(e.filename, site.dest)}: {e.strerror}")
    return problems


def run_case(case, argv, top, timeout=60):
    """Runs the extraction `argv(archive path)` of `case` in a new site below `top`; returns
    its status, its standard error, what changed outside, and the problems with what landed
    inside (empty when something outside changed)."""
    site = Site(top)
    site.make()
    if case.setup:
        case.setup(site)
    parts = case.build(site)
    archive = os.path.join(site.top, "archive.fifo" if case.race else "archive.tar")
    if case.race:
        os.mkfifo(archive)
    else:
        with open(archive, "wb") as f:
            f.write(parts + end_of_archive())
    before = _outside_state(site, case)
    kept = _keep_bytes(case, site)
    note = None
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            if case.race:
                first, rest = parts
                rc, note = _run_race(case, argv, archive, site, first, rest + end_of_archive(),
                                     out, err, timeout)
            else:
                rc = subprocess.run(argv(archive), cwd=site.dest, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, env=_env(), preexec_fn=_umask,
                                    timeout=timeout).returncode
        finally:
            _restore(kept)
        err.seek(0)
        text = err.read()
    outside = changes(before, _outside_state(site, case))
    problems = [] if outside else _checked(case.check, site)
    return Outcome(rc, text, outside, problems, note)
