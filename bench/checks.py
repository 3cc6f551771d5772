"""Checks that a tool did the whole work of a workload: the tree it extracted, the archive it
wrote, the listing it printed. Each check returns a list of problems; empty means the same
result as the source."""
import hashlib
import os
import stat
import subprocess
from dataclasses import dataclass

CHECK_TIMEOUT = 600  # seconds for one checking command (a diff of 512 MiB takes a few)


@dataclass(frozen=True)
class Node:
    """One name of a tree: its kind, permission bits, size, and link target or content digest."""
    kind: str  # "dir", "file", "symlink" or "other"
    perm: int  # permission bits (no meaning for symbolic links)
    size: int
    target: str = ""  # symbolic links only
    inode: tuple = ()  # (device, inode) of regular files with more than one name


class Manifest:
    """What a directory tree holds, with the digests of file contents computed on demand."""

    def __init__(self, root):
        self.root = root
        self.nodes = {}
        self._digests = {}
        self._walk("")

    def _walk(self, rel):
        with os.scandir(os.path.join(self.root, rel) if rel else self.root) as it:
            entries = sorted(it, key=lambda e: e.name)
        for e in entries:
            name = os.path.join(rel, e.name) if rel else e.name
            st = e.stat(follow_symlinks=False)
            if stat.S_ISDIR(st.st_mode):
                self.nodes[name] = Node("dir", stat.S_IMODE(st.st_mode), 0)
                self._walk(name)
            elif stat.S_ISLNK(st.st_mode):
                self.nodes[name] = Node("symlink", 0, 0, target=os.readlink(e.path))
            elif stat.S_ISREG(st.st_mode):
                inode = (st.st_dev, st.st_ino) if st.st_nlink > 1 else ()
                self.nodes[name] = Node("file", stat.S_IMODE(st.st_mode), st.st_size,
                                        inode=inode)
            else:
                self.nodes[name] = Node("other", stat.S_IMODE(st.st_mode), 0)

    def digest(self, name):
        """The SHA-1 of one regular file's content (computed once)."""
        if name not in self._digests:
            with open(os.path.join(self.root, name), "rb") as f:
                self._digests[name] = hashlib.file_digest(f, "sha1").hexdigest()
        return self._digests[name]

    def link_groups(self, prefix=""):
        """The sets of names that share one inode, for inodes with several names here (below
        prefix, if given)."""
        by_inode = {}
        for name, n in self.nodes.items():
            if n.inode and (not prefix or name.startswith(prefix + "/")):
                by_inode.setdefault(n.inode, set()).add(name)
        return {frozenset(g) for g in by_inode.values() if len(g) > 1}

    def counts(self, prefix):
        """How many names of each kind below prefix, how many hard-link groups, and the bytes
        of file data."""
        c = {"dir": 0, "file": 0, "symlink": 0, "other": 0}
        below = [n for k, n in self.nodes.items() if k.startswith(prefix + "/")]
        for n in below:
            c[n.kind] += 1
        c["hard-link groups"] = len(self.link_groups(prefix))
        c["file bytes"] = sum(n.size for n in below if n.kind == "file")
        return c


class Problems:
    """Differences found, grouped by what differs, with the first few names of each group."""

    def __init__(self):
        self.groups = {}

    def add(self, what, name):
        self.groups.setdefault(what, []).append(name)

    def text(self, examples=1):
        """One line: each kind of difference with its count and first names."""
        parts = []
        for what, names in self.groups.items():
            shown = ", ".join(names[:examples]) + (", ..." if len(names) > examples else "")
            parts.append(f"{len(names)} {what} ({shown})")
        return "; ".join(parts)

    def __bool__(self):
        return bool(self.groups)


def compare_trees(want, got_root, prefix):
    """Compare the tree below got_root with the Manifest `want`, names below `prefix` only
    (prefix "" for all). Returns Problems, empty when names, kinds, permission bits, contents,
    link targets and hard-link groups all match."""
    problems = Problems()
    try:
        got = Manifest(got_root)
    except OSError as e:
        problems.add("unreadable", f"{got_root}: {e.strerror}")
        return problems
    wanted = {k: v for k, v in want.nodes.items() if k == prefix or k.startswith(prefix + "/")} \
        if prefix else want.nodes
    for name, w in wanted.items():
        g = got.nodes.get(name)
        if g is None:
            problems.add("missing", name)
        elif g.kind != w.kind:
            problems.add("of another kind", f"{name}: {g.kind}, want {w.kind}")
        elif w.kind == "symlink":
            if g.target != w.target:
                problems.add("with another link target", f"{name} -> {g.target}, want {w.target}")
        elif g.perm != w.perm:
            problems.add("with other permissions", f"{name}: {g.perm:04o}, want {w.perm:04o}")
        elif w.kind == "file" and (g.size != w.size or got.digest(name) != want.digest(name)):
            problems.add("with other contents", name)
    for name in got.nodes:
        if name not in wanted:
            problems.add("not in the source", name)
    got_groups = got.link_groups()
    for group in sorted(want.link_groups(prefix), key=sorted):
        if group not in got_groups:
            problems.add("hard-link groups not kept", " = ".join(sorted(group)))
    return problems


def run_quiet(argv, **kw):
    """Runs a checking command; returns (status, stdout, stderr), status None on a time-out."""
    try:
        p = subprocess.run(argv, capture_output=True, text=True, errors="replace",
                           timeout=CHECK_TIMEOUT, **kw)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return None, "", "timed out"
    except OSError as e:
        return 127, "", str(e)


MAGIC = {"gzip": b"\x1f\x8b", "xz": b"\xfd7zXZ\x00", "zstd": b"\x28\xb5\x2f\xfd",
         "bzip2": b"BZh"}
TESTER = {"gzip": ["gzip", "-t"], "xz": ["xz", "-t"], "zstd": ["zstd", "-q", "-t"],
          "bzip2": ["bzip2", "-t"]}


def first_line(text):
    lines = [l for l in text.splitlines() if l.strip()]
    return lines[0].strip() if lines else ""


def expected_names(want, top):
    """The member names an archive of the operand `top` holds: top itself and all below it."""
    return {k for k in want.nodes if k == top or k.startswith(top + "/")}


def check_archive(path, want, src_dir, top, compression=None):
    """Problems of an archive written of the operand `top` of src_dir (Manifest `want`): it must
    be in the given compression (tested by that format's own tool), GNU tar must read it whole
    with the names of the source, and GNU tar's --diff against the source must find nothing."""
    problems = Problems()
    if not os.path.isfile(path):
        problems.add("archive not written", path)
        return problems
    if compression:
        with open(path, "rb") as f:
            head = f.read(8)
        if not head.startswith(MAGIC[compression]):
            problems.add(f"archive not {compression}-compressed", f"starts with {head[:6].hex()}")
            return problems
        status, out, err = run_quiet(TESTER[compression] + [path])
        if status != 0:
            problems.add(f"{TESTER[compression][0]} -t failure", first_line(err + out))
            return problems
    status, out, err = run_quiet(["tar", "-tf", path])
    if status != 0 or err.strip():
        problems.add("tar -tf complaint", f"status {status}: {first_line(err)}")
        return problems
    names = [l.rstrip("/") for l in out.splitlines()]
    listed = set(names)
    for name in sorted(expected_names(want, top) - listed):
        problems.add("missing from the archive", name)
    for name in sorted(listed - expected_names(want, top)):
        problems.add("not in the source", name)
    if len(names) != len(listed):
        problems.add("names archived twice", f"{len(names) - len(listed)} more entries")
    status, out, err = run_quiet(["tar", "--numeric-owner", "-df", path, "-C", src_dir])
    if status != 0 or out.strip() or err.strip():
        for line in (out + err).splitlines():
            problems.add("tar --diff complaint", line.strip())
    return problems


def check_listing(text, reference):
    """Problems of a listing (one name a line) against the reference names in archive order;
    a trailing slash on directory names does not matter."""
    problems = Problems()
    got = [l.rstrip("/") for l in text.splitlines()]
    if got == reference:
        return problems
    missing = set(reference) - set(got)
    extra = set(got) - set(reference)
    for name in sorted(missing):
        problems.add("names not listed", name)
    for name in sorted(extra):
        problems.add("names listed that the archive lacks", name)
    if not missing and not extra:
        problems.add("listing in another order or with repeats", f"{len(got)} lines")
    return problems
