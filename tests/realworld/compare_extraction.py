#!/usr/bin/env python3
"""Extracts archives with this program and with a peer tar, and compares the two trees.

    compare_extraction.py ARCHIVE... [--tar OURS] [--peer PEER] [--limit N] [--keep]

Each archive is extracted with plain `xf` (`xzf` for gzip input: this program needs the
letter) into two fresh directories, under a umask of 022 for both. Both runs take their
defaults: as root, this program restores owners and modes (setuid bits too) as GNU tar and
bsdtar do, and otherwise keeps the runner's owner and the umask as they do. Compared: names,
kinds, file contents, symlink targets, hard-link groups, permission bits (07777, with the
executable bits named apart), mtimes of everything but symlinks, and each run's status and
messages. A directory that both runs left with a time from the run itself was made for a
name below it, not from an entry: its time is not compared; nor is one whose time the peer
lost where ours kept it (shown apart).

Prints a readable list of differences per archive; exits 1 when any archive differs,
2 when an archive or program is missing.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from collections import defaultdict

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from fstree import snapshot  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEFAULT_TAR = os.environ.get("TAR_BIN") or os.path.join(REPO, "build", "dev", "tar")
# GNU tar sets a directory's time once the archive moves past it, so that an entry further
# on that lands inside changes it again; bsdtar keeps it. Where the peer lost a time that
# ours kept, the line is shown but not counted.
LOST_BY_PEER = "directory mtime the peer did not keep (not counted)"
# A file system stamps new inodes from a coarse clock, which may lag the one read here.
CLOCK_SLACK_NS = 1_000_000_000


def _gzip(path):
    with open(path, "rb") as f:
        return f.read(2) == b"\x1f\x8b"


def _umask():
    os.umask(0o022)


def extract(argv, dest):
    """Runs `argv` in `dest`; returns (status, stderr text)."""
    env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
    proc = subprocess.run(argv, cwd=dest, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, preexec_fn=_umask, timeout=1800)
    return proc.returncode, proc.stderr.decode(errors="replace")


def commands(archive, ours, peer):
    """The argument vectors of the two runs."""
    letters = "xzf" if _gzip(archive) else "xf"
    peer_argv = shlex.split(peer)
    return [ours, letters, archive], peer_argv + [letters, archive]


def _groups(snap):
    """For every non-directory with several names: the set of its names in this tree."""
    by_inode = defaultdict(set)
    for name, n in snap.items():
        if n.kind != "dir" and n.nlink > 1:
            by_inode[n.ino].add(name)
    return {name: frozenset(names) for names in by_inode.values() for name in names}


def _made_by_run(mtime_ns, start_ns):
    return mtime_ns >= start_ns - CLOCK_SLACK_NS


def compare_trees(ours, peer, start_ns):
    """Differences between two snapshots, as {category: [line, ...]}."""
    found = defaultdict(list)
    for name in sorted(peer.keys() - ours.keys()):
        found["only in peer"].append(f"{name} ({peer[name].kind})")
    for name in sorted(ours.keys() - peer.keys()):
        found["only in ours"].append(f"{name} ({ours[name].kind})")
    groups_o, groups_p = _groups(ours), _groups(peer)
    for name in sorted(ours.keys() & peer.keys()):
        if name == ".":
            continue
        o, p = ours[name], peer[name]
        if o.kind != p.kind:
            found["kind"].append(f"{name}: ours {o.kind}, peer {p.kind}")
            continue
        if o.kind == "file" and (o.size, o.data) != (p.size, p.data):
            found["content"].append(f"{name}: ours {o.size} bytes, peer {p.size} bytes"
                                    + (", same size, other bytes" if o.size == p.size else ""))
        if o.kind == "symlink":
            if o.data != p.data:
                found["symlink target"].append(f"{name}: ours {o.data!r}, peer {p.data!r}")
            continue
        if o.mode != p.mode:
            what = "executable bits" if (o.mode ^ p.mode) & 0o111 else "mode"
            found[what].append(f"{name}: ours {o.mode:04o}, peer {p.mode:04o}")
        if o.mtime_ns != p.mtime_ns:
            line = f"{name}: ours {_time(o.mtime_ns, start_ns)}, peer {_time(p.mtime_ns, start_ns)}"
            if o.kind != "dir":
                found["mtime"].append(line)
            elif not _made_by_run(p.mtime_ns, start_ns):
                found["directory mtime"].append(line)
            elif not _made_by_run(o.mtime_ns, start_ns):
                found[LOST_BY_PEER].append(line)
        if groups_o.get(name, frozenset([name])) != groups_p.get(name, frozenset([name])):
            others = lambda g: ", ".join(sorted(g - {name})) or "none"  # noqa: E731
            found["hard links"].append(
                f"{name}: linked in ours to {others(groups_o.get(name, frozenset()))}; "
                f"in peer to {others(groups_p.get(name, frozenset()))}")
    return found


def _time(ns, start_ns):
    if _made_by_run(ns, start_ns):
        return "the time of the run"
    seconds, fraction = divmod(ns, 1_000_000_000)
    text = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))
    return f"{text}.{fraction:09d}" if fraction else text


def _remove(path):
    # Read-only directories need their write bit back when not run as root.
    for dirpath, dirnames, _ in os.walk(path):
        for d in dirnames:
            full = os.path.join(dirpath, d)
            if not os.path.islink(full):
                os.chmod(full, 0o700)
    shutil.rmtree(path, ignore_errors=True)


def compare(archive, ours=DEFAULT_TAR, peer="tar", workdir=None, keep=False):
    """Extracts `archive` with both programs in fresh directories below `workdir` (a new
    temporary directory by default); returns (differences by category, run notes)."""
    base = tempfile.mkdtemp(prefix="compare-", dir=workdir)
    dest_o, dest_p = os.path.join(base, "ours"), os.path.join(base, "peer")
    os.mkdir(dest_o)
    os.mkdir(dest_p)
    argv_o, argv_p = commands(os.path.abspath(archive), ours, peer)
    start_ns = time.time_ns()
    rc_o, err_o = extract(argv_o, dest_o)
    rc_p, err_p = extract(argv_p, dest_p)
    found = compare_trees(snapshot(dest_o), snapshot(dest_p), start_ns)
    if rc_o != rc_p:
        found["status"].append(f"ours {rc_o}, peer {rc_p}")
    notes = {"ours": (argv_o, rc_o, err_o), "peer": (argv_p, rc_p, err_p), "dirs": base}
    if not keep:
        _remove(base)
    return dict(found), notes


def differs(found):
    """Whether a comparison found a difference that counts."""
    return any(items for category, items in found.items() if category != LOST_BY_PEER)


def format_report(archive, found, notes, limit=20):
    """The readable report of one archive's comparison."""
    total = sum(len(v) for k, v in found.items() if k != LOST_BY_PEER)
    lines = [f"== {archive}: " + (f"{total} differences" if total else "same")]
    for who in ("ours", "peer"):
        argv, rc, err = notes[who]
        err_lines = err.splitlines()
        lines.append(f"   {who}: {shlex.join(argv)} -> status {rc}, "
                     f"{len(err_lines)} lines on stderr")
        for text in err_lines[:min(limit, 5)]:
            lines.append(f"      | {text}")
        if len(err_lines) > 5:
            lines.append(f"      | ... {len(err_lines) - 5} more")
    for category, items in found.items():
        lines.append(f"   {category} ({len(items)}):")
        lines += [f"      {item}" for item in items[:limit]]
        if len(items) > limit:
            lines.append(f"      ... {len(items) - limit} more")
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("archives", nargs="+", metavar="ARCHIVE")
    parser.add_argument("--tar", default=DEFAULT_TAR, help="this program (default %(default)s)")
    parser.add_argument("--peer", default="tar",
                        help="the peer: tar (GNU, the default), bsdtar, or a command line")
    parser.add_argument("--limit", type=int, default=20, help="lines shown per category")
    parser.add_argument("--keep", action="store_true", help="keep the extracted trees")
    parser.add_argument("--workdir", help="where the trees are extracted (default: $TMPDIR)")
    args = parser.parse_args(argv)
    for program in (args.tar, shlex.split(args.peer)[0]):
        if shutil.which(program) is None:
            print(f"no program {program}", file=sys.stderr)
            return 2
    differ = []
    for archive in args.archives:
        if not os.path.isfile(archive):
            print(f"no archive {archive}", file=sys.stderr)
            return 2
        found, notes = compare(archive, args.tar, args.peer, args.workdir, args.keep)
        print(format_report(archive, found, notes, args.limit), flush=True)
        if args.keep:
            print(f"   trees kept in {notes['dirs']}")
        if differs(found):
            differ.append((archive, found))
    print(f"\n{len(args.archives) - len(differ)} of {len(args.archives)} archives extract the "
          f"same with both programs")
    for archive, found in differ:
        print(f"   {archive}: " + ", ".join(f"{k} {len(v)}" for k, v in found.items()
                                            if k != LOST_BY_PEER))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
