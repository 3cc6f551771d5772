"""Create mode: trees of any depth are archived whole, with few descriptors open, and read
back by other tars; so are trees whose full paths are longer than the system's paths."""
import os
import resource
import stat
import subprocess

import pytest


def make_chain(base, names, files=True):
    """Makes base/names[0]/names[1]/... one level at a time, by descriptor (the whole path
    may be longer than any path the system takes), each level holding a file "f" whose
    bytes are its depth when `files`."""
    fd = os.open(base, os.O_RDONLY)
    try:
        for depth, name in enumerate(names, 1):
            os.mkdir(name, dir_fd=fd)
            inner = os.open(name, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
            if files:
                f = os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
                os.write(f, b"%d\n" % depth)
                os.close(f)
    finally:
        os.close(fd)


def snapshot(root):
    """Every name below `root` (relative, '/'-joined): "dir", a file's bytes, or a symbolic
    link's target; read by descriptor, so that paths of any length are seen, and with a
    stack of its own, so that any depth is."""
    found = {}
    pending = [(os.open(root, os.O_RDONLY), "")]
    while pending:
        fd, prefix = pending.pop()
        try:
            for entry in os.scandir(fd):
                rel = prefix + entry.name
                st = os.stat(entry.name, dir_fd=fd, follow_symlinks=False)
                if stat.S_ISLNK(st.st_mode):
                    found[rel] = ("symlink", os.readlink(entry.name, dir_fd=fd))
                elif stat.S_ISDIR(st.st_mode):
                    found[rel] = "dir"
                    pending.append((os.open(entry.name, os.O_RDONLY, dir_fd=fd), rel + "/"))
                else:
                    with os.fdopen(os.open(entry.name, os.O_RDONLY, dir_fd=fd), "rb") as f:
                        found[rel] = f.read()
        finally:
            os.close(fd)
    return found


def remove_tree(path):
    """Removes `path` and everything below it, by descriptor and with a stack of its own."""
    stack = [(os.open(path, os.O_RDONLY), None)]  # open directories, and their names
    while stack:
        fd, name = stack[-1]
        subdirectory = None
        for entry in os.scandir(fd):
            if entry.is_dir(follow_symlinks=False):
                subdirectory = entry.name
                break
            os.unlink(entry.name, dir_fd=fd)
        if subdirectory is not None:
            stack.append((os.open(subdirectory, os.O_RDONLY, dir_fd=fd), subdirectory))
            continue
        os.close(fd)
        stack.pop()
        if stack:
            os.rmdir(name, dir_fd=stack[-1][0])
    os.rmdir(path)


@pytest.fixture
def base(tmp_path):
    """tmp_path, emptied at the end: the usual clean-up of old test directories cannot
    remove trees deeper than a path can name."""
    yield tmp_path
    for name in os.listdir(tmp_path):
        path = tmp_path / name
        if path.is_dir() and not path.is_symlink():
            remove_tree(path)


def limit_descriptors(count):
    def apply():
        resource.setrlimit(resource.RLIMIT_NOFILE, (count, count))
    return apply


def gnu_listing(archive):
    r = subprocess.run(["tar", "tf", str(archive)], capture_output=True)
    assert (r.returncode, r.stderr) == (0, b"")
    return {n.rstrip("/") for n in os.fsdecode(r.stdout).splitlines()}


@pytest.mark.parametrize("levels", [200, 1000])
def test_deep_tree_is_archived_whole_and_gnu_tar_extracts_it(tar, base, levels):
    (base / "top").mkdir()
    make_chain(base / "top", ["d"] * levels)
    # A process allowed 100 descriptors: without the bound, 1000 open directories would
    # need ten times that.
    r = tar("cf", "a.tar", "top", cwd=base, preexec_fn=limit_descriptors(100))
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    source = snapshot(base / "top")
    assert len(source) == 2 * levels
    assert gnu_listing(base / "a.tar") == {"top"} | {"top/" + n for n in source}
    (base / "out").mkdir()
    subprocess.run(["tar", "xf", str(base / "a.tar"), "-C", str(base / "out")], check=True)
    assert snapshot(base / "out" / "top") == source


def test_paths_longer_than_the_system_takes(tar, base):
    # 20 levels of 250 bytes: full paths of more than 5000 bytes, which no call can take
    # whole. GNU tar lists them; it cannot extract them (it names each file by its whole
    # path), so bsdtar, which can, shows that every byte is there (it cannot set owners at
    # that depth, so it keeps its own).
    (base / "deep").mkdir()
    names = [chr(ord("a") + i) * 250 for i in range(20)]
    make_chain(base / "deep", names)
    fd = os.open(base / "deep", os.O_RDONLY)
    try:
        os.symlink("a" * 250 + "/f", "link", dir_fd=fd)
    finally:
        os.close(fd)
    r = tar("cf", "a.tar", "deep", cwd=base)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    source = snapshot(base / "deep")
    longest = "deep/" + "/".join(names) + "/f"
    assert len(longest) > 5000
    listed = gnu_listing(base / "a.tar")
    assert longest in listed and len(listed) == len(source) + 1
    (base / "out").mkdir()
    r = subprocess.run(["bsdtar", "xf", str(base / "a.tar"), "--no-same-owner", "-C",
                        str(base / "out")], capture_output=True)
    assert r.returncode == 0, r.stderr[:300]
    assert source["link"] == ("symlink", "a" * 250 + "/f")
    assert snapshot(base / "out" / "deep") == source


def test_deep_tree_below_a_dot_operand_and_a_long_working_directory(tar, base):
    # The walk never changes the working directory: a later operand relative to it is
    # found, whatever happened below.
    (base / "top").mkdir()
    make_chain(base / "top", ["level"] * 150, files=False)
    (base / "after").write_bytes(b"after")
    r = tar("cf", "a.tar", "-C", "top", ".", "-C", "..", "after", cwd=base,
            preexec_fn=limit_descriptors(40))
    assert (r.rc, r.err) == (0, b"")
    listed = gnu_listing(base / "a.tar")
    assert "/".join(["level"] * 150) in listed and "after" in listed


def test_report_of_a_name_longer_than_any_path_is_whole(tar, base):
    # 40 levels of 250 bytes and a link loop at the bottom: the report's path has 10000
    # bytes, more than a message buffer holds.
    (base / "deep").mkdir()
    names = ["x" * 250] * 40
    make_chain(base / "deep", names, files=False)
    fd = os.open(base / "deep", os.O_RDONLY)
    try:
        for name in names:
            inner = os.open(name, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
        os.symlink(str(base / "deep"), "up", dir_fd=fd)
    finally:
        os.close(fd)
    r = tar("chf", "a.tar", "deep", cwd=base)
    path = ("deep/" + "/".join(names) + "/up").encode()
    assert (r.rc, r.err) == (1, b'tar: "%s": a directory inside itself, not walked again\n' % path)
