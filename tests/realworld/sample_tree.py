"""A small tree with what real archives carry (links of every kind, modes, a FIFO, a sparse
file, times, UTF-8 and long names), and archives of it made by other programs.

Run as a script, `sample_tree.py OUTDIR` writes every archive of MAKERS (and the git
archive of a tiny repository) into OUTDIR, keeping those already there.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# Times with nanoseconds: an extraction keeps whatever fraction its format carries.
FILE_TIME = 1600000000_123456789
DIR_TIME = 1500000000_000000000
LONG_DIRS = "deep/" + "segment-abcdefghij/" * 6
LONG_TARGET = ("directory-of-thirty-characters/" * 4) + "target"


def _write(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def make_tree(parent):
    """Makes `parent`/tree and returns its path."""
    root = os.path.join(parent, "tree")
    dirs = ["bin", "doc", "links", "hard", "ro", "private", "empty", LONG_DIRS.rstrip("/"),
            "ünïcødé", "sparse"]
    for d in dirs:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    j = lambda *p: os.path.join(root, *p)  # noqa: E731
    _write(j("bin", "run.sh"), b"#!/bin/sh\necho run\n", 0o755)
    _write(j("bin", "tool"), b"#!/bin/sh\necho tool\n", 0o700)
    _write(j("bin", "group-exec"), b"#!/bin/sh\n", 0o750)
    _write(j("doc", "readme.txt"), b"read me\n" * 50)
    _write(j("doc", "secret"), b"private\n", 0o600)
    _write(j("doc", "group-read"), b"group\n", 0o640)
    _write(j("doc", "empty-file"), b"")
    _write(j("ro", "file"), b"read-only file in a read-only directory\n", 0o444)
    os.link(j("ro", "file"), j("ro", "file-link"))
    _write(j("private", "key"), b"not really a key\n", 0o600)
    _write(j("hard", "a"), b"one inode, three names\n")
    os.link(j("hard", "a"), j("hard", "b"))
    os.link(j("hard", "a"), j("doc", "also-a"))
    os.symlink("../doc/readme.txt", j("links", "relative"))
    os.symlink("/etc/hostname", j("links", "absolute"))
    os.symlink("../nowhere/x", j("links", "dangling"))
    os.symlink("../doc", j("links", "to-directory"))
    os.symlink(LONG_TARGET, j("links", "long-target"))
    os.symlink("ünïcødé/日本語.txt", j("links", "utf8-target"))
    os.mkfifo(j("fifo"))
    _write(j(LONG_DIRS, "file-with-a-name-that-makes-the-path-longer-than-one-hundred.txt"),
           b"long path\n")
    _write(j("n" * 150), b"a name of 150 bytes\n")
    _write(j("ünïcødé", "日本語.txt"), "こんにちは\n".encode())
    _write(j("ñame-€.txt"), b"euro\n")
    with open(j("sparse", "holes.img"), "wb") as f:
        f.write(b"head")
        f.seek(2 << 20)
        f.write(b"middle")
        f.truncate(4 << 20)
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            os.utime(os.path.join(dirpath, name), ns=(FILE_TIME, FILE_TIME),
                     follow_symlinks=False)
    # Bottom-up: a directory's time is set after everything inside it has its own.
    for i, (dirpath, _, _) in enumerate(os.walk(root, topdown=False)):
        os.utime(dirpath, ns=(DIR_TIME + i * 1000_000_000,) * 2)
    os.chmod(j("ro"), 0o555)
    os.chmod(j("private"), 0o700)
    return root


def _python_pax(tree, out):
    import tarfile
    with tarfile.open(out, "w") as t:  # the module's default format: pax
        t.add(tree, arcname="tree")


def _run(*argv, cwd=None):
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, timeout=300)


# name -> function(tree, output path): each archive holds "tree/" and everything below it.
MAKERS = {
    "python-pax": _python_pax,
    "bsdtar-default": lambda tree, out: _run("bsdtar", "-cf", out, "-C", os.path.dirname(tree),
                                             "tree"),
    "bsdtar-pax": lambda tree, out: _run("bsdtar", "--format", "pax", "-cf", out, "-C",
                                         os.path.dirname(tree), "tree"),
    "gnu-posix": lambda tree, out: _run("tar", "--format=posix", "-cf", out, "-C",
                                        os.path.dirname(tree), "tree"),
    "gnu-default": lambda tree, out: _run("tar", "-cf", out, "-C", os.path.dirname(tree),
                                          "tree"),
    "gnu-posix-sparse": lambda tree, out: _run("tar", "--format=posix", "-S", "-cf", out, "-C",
                                               os.path.dirname(tree), "tree"),
    "gnu-default-sparse": lambda tree, out: _run("tar", "-S", "-cf", out, "-C",
                                                 os.path.dirname(tree), "tree"),
}

# The programs each maker needs.
NEEDS = {"python-pax": None, "bsdtar-default": "bsdtar", "bsdtar-pax": "bsdtar",
         "gnu-posix": "tar", "gnu-default": "tar", "gnu-posix-sparse": "tar",
         "gnu-default-sparse": "tar", "git-archive": "git"}


def make_git_archive(workdir, out):
    """A `git archive` of a tiny repository made in `workdir`, with fixed dates (its
    pax_global_header holds the commit id)."""
    repo = os.path.join(workdir, "repo")
    os.makedirs(os.path.join(repo, "src"))
    _write(os.path.join(repo, "README"), b"tiny\n")
    _write(os.path.join(repo, "build.sh"), b"#!/bin/sh\n", 0o755)
    _write(os.path.join(repo, "src", "main.c"), b"int main(void) { return 0; }\n")
    os.symlink("src/main.c", os.path.join(repo, "main-link.c"))
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.invalid",
               GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.invalid",
               GIT_AUTHOR_DATE="2020-01-02T03:04:05Z", GIT_COMMITTER_DATE="2020-01-02T03:04:05Z",
               GIT_CONFIG_NOSYSTEM="1", HOME=workdir)
    for argv in (["git", "init", "-q"], ["git", "add", "-A"], ["git", "commit", "-qm", "tiny"]):
        subprocess.run(argv, cwd=repo, env=env, check=True, timeout=60)
    with open(out, "wb") as f:
        subprocess.run(["git", "archive", "--format=tar", "--prefix=tiny/", "HEAD"], cwd=repo,
                       env=env, stdout=f, check=True, timeout=60)


def available(name):
    """Whether the program that makes the archive `name` is installed."""
    return NEEDS[name] is None or shutil.which(NEEDS[name]) is not None


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="sample-tree-") as work:
        tree = make_tree(work)
        for name, make in MAKERS.items():
            out = os.path.join(outdir, name + ".tar")
            if os.path.exists(out) or not available(name):
                continue
            make(tree, out + ".part")
            os.rename(out + ".part", out)
            print(out)
        out = os.path.join(outdir, "git-archive.tar")
        if not os.path.exists(out) and available("git-archive"):
            make_git_archive(work, out + ".part")
            os.rename(out + ".part", out)
            print(out)
        # TemporaryDirectory removes the read-only directory fine as root; not otherwise.
        os.chmod(os.path.join(tree, "ro"), 0o755)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: sample_tree.py OUTDIR")
    main(sys.argv[1])
