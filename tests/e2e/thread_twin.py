#!/usr/bin/python3
"""Stands in for the program (as TAR_BIN) to compare its sequential and threaded extraction.

Usage: thread_twin.py --twin-bin PROGRAM --twin-log FILE ARGS...

An extraction from an archive file runs twice in the same directory: with --threads=1, then,
the directory put back as it was, with --threads=8. The two runs must give the same status,
the same standard output and error, and the same tree (kinds, modes, owners, times, bytes,
link targets, which names share an inode). What differs is appended to FILE; the second
run's output and status are passed on, so that the test that ran the program checks them
as usual. Anything else (create and list modes, an archive that is not a regular file, a
run that sets --threads itself) runs once, as it is. compare_runs() is also used directly by
test_parallel_extraction.py.
"""
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

# Walking and removing a tree nests a call per level: archives make trees 2048 deep.
sys.setrecursionlimit(20000)



def _extraction(args, cwd):
    """The directory an extraction of `args` run in `cwd` writes to, or None when `args` is
    not an extraction from an archive file that can be read twice."""
    if any(a.startswith("--threads") for a in args):
        return None
    letters = None
    archive = None
    target = cwd
    i = 0
    while i < len(args):
        a = args[i]
        if a == "-C" and i + 1 < len(args):
            target = os.path.join(cwd, args[i + 1])
            i += 2
            continue
        if letters is None and not a.startswith("--"):
            letters = a.lstrip("-")
            if "f" in letters and i + 1 < len(args):
                archive = args[i + 1]
                i += 1
        i += 1
    if letters is None or "x" not in letters or "O" in letters or archive is None:
        return None
    path = os.path.realpath(os.path.join(cwd, archive))
    # Standard input under another name cannot be read twice.
    if archive == "-" or "://" in archive or path.startswith(("/proc/", "/dev/")) or \
            not os.path.isfile(path):
        return None
    return target


def _settle(root):
    """Gives the owner every permission on the directories below root, so that all of it
    can be read and removed (by descriptors: the paths may be longer than the system takes)."""
    for _, dirnames, _, dirfd in os.fwalk(root):
        for d in dirnames:
            if stat.S_ISDIR(os.stat(d, dir_fd=dirfd, follow_symlinks=False).st_mode):
                os.chmod(d, 0o700, dir_fd=dirfd)


def _restore(backup, target, own):
    _settle(target)
    for name in os.listdir(target):
        p = os.path.join(target, name)
        if os.path.isdir(p) and not os.path.islink(p):
            shutil.rmtree(p)
        else:
            os.unlink(p)
    if backup is not None:
        subprocess.run(["cp", "-a", backup + "/.", target], check=True)
    os.chmod(target, stat.S_IMODE(own.st_mode))
    os.utime(target, ns=(own.st_atime_ns, own.st_mtime_ns))


def _digest(name, dirfd):
    h = hashlib.sha256()
    fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW, dir_fd=dirfd)
    with os.fdopen(fd, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def _tree(root, since_ns, root_time=True):
    """The tree below root as comparable values: kind, mode, owner, time, size, bytes or
    link target, and the names that share its inode (inode numbers themselves differ from
    run to run); times at or after `since_ns` (set by the run itself) are "now". Without
    `root_time` the root's own time is left out."""
    found = {}
    inodes = {}
    top = os.stat(root)
    found["."] = ["dir", stat.S_IMODE(top.st_mode), top.st_uid, top.st_gid,
                  ("now" if top.st_mtime_ns >= since_ns else top.st_mtime_ns) if root_time
                  else None, 0, None]
    for dirpath, dirnames, filenames, dirfd in os.fwalk(root):
        rel = os.path.relpath(dirpath, root)
        for name in dirnames + filenames:
            st = os.stat(name, dir_fd=dirfd, follow_symlinks=False)
            path = os.path.normpath(os.path.join(rel, name))
            data = None
            if stat.S_ISREG(st.st_mode):
                data = _digest(name, dirfd)
            elif stat.S_ISLNK(st.st_mode):
                data = os.readlink(name, dir_fd=dirfd)
            mtime = "now" if st.st_mtime_ns >= since_ns else st.st_mtime_ns
            size = 0 if stat.S_ISDIR(st.st_mode) else st.st_size
            found[path] = [stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid,
                           st.st_gid, mtime, size, data]
            if not stat.S_ISDIR(st.st_mode) and st.st_nlink > 1:
                inodes.setdefault(st.st_ino, []).append(path)
    for names in inodes.values():
        for path in names:
            found[path].append(sorted(names))
    return found


def _run(command, cwd, stdin_bytes, merged):
    # The signal dispositions the program was started with stay (a test ignores SIGXFSZ).
    proc = subprocess.run(command, cwd=cwd, input=stdin_bytes, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                          restore_signals=False)
    return proc.returncode, _without_wine(proc.stdout), _without_wine(proc.stderr or b"")


# What wine itself writes when a process ends while its threads still talk to the server:
# not the program's output.
_WINE_NOISE = re.compile(rb"wine client error:[0-9a-f]+: [^\n]*\n?")


def _without_wine(text):
    return _WINE_NOISE.sub(b"", text)


def compare_runs(binary, args, cwd, target, merged=False, root_time=True):
    """Runs `binary args` in `cwd` with --threads=1 and then, `target` put back, with
    --threads=8. Returns (differences, (rc, out, err) of the second run). Without
    `root_time` the time of `target` itself is not compared: a run that ends part way may
    have made and taken away again something in it, which its contents do not show."""
    own = os.stat(target)
    # An empty directory (most tests extract into one) is put back by emptying it.
    backup = tempfile.mkdtemp(prefix="tar-twin-") if os.listdir(target) else None
    try:
        if backup is not None:
            subprocess.run(["cp", "-a", target + "/.", backup], check=True)
        runs = []
        # One bound for both runs: a time from an archive made just before the first run is
        # "now" in both or in neither.
        since = time.time_ns() - 1_000_000_000
        for threads in (1, 8):
            if runs:
                _restore(backup, target, own)
            rc, out, err = _run([binary, *args, f"--threads={threads}"], cwd, None, merged)
            runs.append((rc, out, err, _tree(target, since, root_time)))
    finally:
        if backup is not None:
            _settle(backup)
            shutil.rmtree(backup, ignore_errors=True)
    (rc1, out1, err1, tree1), (rc8, out8, err8, tree8) = runs
    diffs = []
    if rc1 != rc8:
        diffs.append(f"status {rc1} / {rc8}")
    if out1 != out8:
        diffs.append(f"stdout {out1[-2000:]!r} / {out8[-2000:]!r}")
    if err1 != err8:
        diffs.append(f"stderr {err1[-2000:]!r} / {err8[-2000:]!r}")
    for path in sorted(set(tree1) | set(tree8)):
        if tree1.get(path) != tree8.get(path):
            diffs.append(f"{path}: {tree1.get(path)} / {tree8.get(path)}")
    return diffs, (rc8, out8, err8)


def main():
    # thread_twin.py --twin-bin PROGRAM --twin-log FILE ARGS...
    binary, log = sys.argv[2], sys.argv[4]
    args = sys.argv[5:]
    cwd = os.getcwd()
    target = _extraction(args, cwd)
    if target is None or not os.path.isdir(target):
        os.execv(binary, [binary, *args])
    diffs, (rc, out, err) = compare_runs(binary, args, cwd, target)
    if diffs:
        with open(log, "a") as f:
            f.write(json.dumps({"args": args, "cwd": cwd, "differences": diffs}) + "\n")
    sys.stdout.buffer.write(out)
    sys.stdout.buffer.flush()
    sys.stderr.buffer.write(err)
    sys.stderr.buffer.flush()
    sys.exit(rc)


if __name__ == "__main__":
    main()
