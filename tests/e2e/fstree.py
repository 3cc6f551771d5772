"""What a directory tree holds, for comparing trees before and after a run."""
import hashlib
import os
import stat
from collections import namedtuple


def tree(root):
    """Every name below root: directories as None, files as their bytes."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            found[os.path.normpath(os.path.join(rel, d))] = None
        for f in filenames:
            with open(os.path.join(dirpath, f), "rb") as fh:
                found[os.path.normpath(os.path.join(rel, f))] = fh.read()
    return found


# What one name is, in the detail an extraction restores. kind: "dir", "file", "symlink",
# "fifo", "char", "block" or "socket"; data: the SHA-256 of a file's bytes, or a symlink's
# target as bytes; mode: the permission bits (07777).
Node = namedtuple("Node", "kind mode uid gid mtime_ns ctime_ns size data ino nlink")

_KINDS = ((stat.S_ISDIR, "dir"), (stat.S_ISREG, "file"), (stat.S_ISLNK, "symlink"),
          (stat.S_ISFIFO, "fifo"), (stat.S_ISCHR, "char"), (stat.S_ISBLK, "block"),
          (stat.S_ISSOCK, "socket"))


def _digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def node(path):
    """The Node of `path` itself; a symbolic link is described, never followed."""
    st = os.lstat(path)
    kind = next(name for test, name in _KINDS if test(st.st_mode))
    data = None
    if kind == "file":
        data = _digest(path)
    elif kind == "symlink":
        data = os.readlink(os.fsencode(path))
    return Node(kind, stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, st.st_mtime_ns,
                st.st_ctime_ns, st.st_size, data, st.st_ino, st.st_nlink)


def snapshot(root, prune=()):
    """The Node of root (as ".") and of every name below it, by relative path. The names in
    `prune` (relative paths) are described but not entered."""
    found = {".": node(root)}
    pending = [""]
    while pending:
        rel = pending.pop()
        with os.scandir(os.path.join(root, rel) if rel else root) as it:
            for item in it:
                path = os.path.join(rel, item.name)
                found[path] = node(item.path)
                if found[path].kind == "dir" and path not in prune:
                    pending.append(path)
    return found


def changes(before, after, ignore=()):
    """What differs between two snapshots, one readable line per name; the Node fields in
    `ignore` are left out of the comparison."""
    lines = []
    for name in sorted(before.keys() | after.keys()):
        old, new = before.get(name), after.get(name)
        if old is None:
            lines.append(f"{name}: appeared ({new.kind})")
        elif new is None:
            lines.append(f"{name}: disappeared ({old.kind})")
        else:
            fields = [f for f in Node._fields
                      if f not in ignore and getattr(old, f) != getattr(new, f)]
            if fields:
                lines.append(f"{name}: " + ", ".join(
                    f"{f} {getattr(old, f)!r} -> {getattr(new, f)!r}" for f in fields))
    return lines
