"""Create mode when things fail: every failure is reported, the walk goes on past what it
cannot archive, the archive is still finished, and the status tells what was left out."""
import io
import os
import shutil
import socket
import tarfile

import pytest

from paused_run import paused_at_first_listing_line


def members(path):
    with tarfile.open(path) as archive:
        return {m.name: m for m in archive.getmembers()}


def assert_finished(path):
    data = path.read_bytes()
    assert len(data) % 10240 == 0 and data[-512:] == b"\0" * 512


def test_archive_that_cannot_be_created_is_fatal(tar, tmp_path):
    (tmp_path / "f").write_bytes(b"f")
    r = tar("cf", "missing/a.tar", "f", cwd=tmp_path)
    assert (r.rc, r.out) == (1, b"")
    assert r.err == b'Could not create archive "missing/a.tar": No such file or directory\n'
    r = tar("cf", ".", "f", cwd=tmp_path)
    assert (r.rc, r.err) == (1, b'Could not create archive ".": Is a directory\n')


@pytest.mark.parametrize("operands,message", [
    (["--exclude=f", "f"], b"write error!\n"),  # the end fill: no entry at all
    (["f"], b"write error!\n"),         # an entry's header
    (["n" * 101], b"short write: /dev/full: No space left on device\n"),  # a long-name record
])
def test_full_device_as_archive(tar, tmp_path, operands, message):
    (tmp_path / "f").write_bytes(b"f")
    (tmp_path / ("n" * 101)).write_bytes(b"n")
    r = tar("cf", "/dev/full", *operands, cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (1, b"", message)


def test_operand_that_cannot_be_read_is_reported(tar, tmp_path):
    (tmp_path / "f").write_bytes(b"f")
    r = tar("cf", "a.tar", "missing", "f", cwd=tmp_path)
    assert (r.rc, r.out) == (1, b"")
    assert r.err == b'Could not stat "missing": No such file or directory\n'
    assert list(members(tmp_path / "a.tar")) == ["f"]
    assert_finished(tmp_path / "a.tar")


# The runs that change the tree while paused are sequential ones: each file is opened and read
# after its listing line, so whatever the pause changes is what the run finds. With files read
# ahead, the same holds beyond what the reads ahead take (see test_create_read_ahead.py).
SEQUENTIAL = ["--threads=1"]


def replace_with_fifo(path):
    path.unlink()
    os.mkfifo(path)


def replace_with_link(path):
    path.unlink()
    os.symlink("/etc/passwd", path)


def replace_with_dir(path):
    path.unlink()
    path.mkdir()


@pytest.mark.parametrize("name", ["victim", "v" * 150])
@pytest.mark.parametrize("change,error", [
    (os.unlink, b"No such file or directory"),
    (replace_with_fifo, b"Invalid argument"),   # never opened, so it cannot stall the run
    (replace_with_link, b"Too many levels of symbolic links"),  # never followed
    (replace_with_dir, b"Invalid argument"),
])
def test_file_that_cannot_be_opened_is_reported_and_left_out(tmp_path, name, change, error):
    (tmp_path / name).write_bytes(b"secret" * 1000)
    (tmp_path / "after").write_bytes(b"after")
    with paused_at_first_listing_line([*SEQUENTIAL, "cvf", "a.tar", name, "after"], tmp_path) as r:
        change(tmp_path / name)
    assert r["rc"] == 1
    assert r["out"] == name.encode() + b"\nafter\n"  # its listing line came first
    assert r["err"] == b'Could not open file "%s": %s\n' % (name.encode(), error)
    data = (tmp_path / "a.tar").read_bytes()
    assert data[:5] == b"after"  # nothing of it, its long-name record included
    assert_finished(tmp_path / "a.tar")


def test_objects_that_vanish_inside_a_walk_are_reported(tmp_path):
    # "." has no entry of its own: the first listing line is the first name found in it,
    # after every name of the directory was read.
    d = tmp_path / "d"
    d.mkdir()
    for i in range(6):
        (d / f"f{i}").write_bytes(b"x" * i)
    order = os.listdir(d)  # the order the walk enumerates them in
    (tmp_path / "after").write_bytes(b"after")
    with paused_at_first_listing_line([*SEQUENTIAL, "cvf", "a.tar", "-C", "d", ".", "-C", "..",
                                       "after"],
                                      tmp_path) as r:
        for name in order:
            (d / name).unlink()
    first, rest = order[0].encode(), [n.encode() for n in order[1:]]
    assert r["rc"] == 1
    # Reports name the paths as the operand spells them.
    assert r["err"] == (b'Could not open file "./%s": No such file or directory\n' % first
                        + b"".join(b'Could not stat "./%s": No such file or directory\n' % n
                                   for n in rest))
    assert r["out"] == first + b"\nafter\n"
    assert list(members(tmp_path / "a.tar")) == ["after"]


def test_directory_that_vanishes_is_reported_and_the_run_goes_on(tmp_path):
    # The operand's own entry is listed first; the directory goes before it is opened.
    (tmp_path / "d" / "s" / "t").mkdir(parents=True)
    (tmp_path / "after").write_bytes(b"after")
    with paused_at_first_listing_line([*SEQUENTIAL, "cvf", "a.tar", "d/s", "after"], tmp_path) as r:
        (tmp_path / "d" / "s" / "t").rmdir()
        (tmp_path / "d" / "s").rmdir()
    assert r["rc"] == 1
    assert r["err"] == b'Could not open directory "d/s": No such file or directory\n'
    assert list(members(tmp_path / "a.tar")) == ["d/s", "after"]


def test_shrinking_file_is_padded_and_reported(tmp_path):
    (tmp_path / "f").write_bytes(b"x" * 100000)
    with paused_at_first_listing_line([*SEQUENTIAL, "cvf", "a.tar", "f"], tmp_path) as r:
        os.truncate(tmp_path / "f", 1000)
    assert (r["rc"], r["out"]) == (1, b"f\n")
    assert r["err"] == b"tar: f: File shrank by 99000 bytes; padding with zeros\n"
    with tarfile.open(tmp_path / "a.tar") as archive:
        assert archive.extractfile("f").read() == b"x" * 1000 + bytes(99000)


def test_growing_file_is_archived_with_its_size_when_read(tmp_path):
    data = os.urandom(100000)
    (tmp_path / "f").write_bytes(data)
    with paused_at_first_listing_line([*SEQUENTIAL, "cvf", "a.tar", "f"], tmp_path) as r:
        with open(tmp_path / "f", "ab") as f:
            f.write(b"more" * 1000)
    assert (r["rc"], r["out"], r["err"]) == (1, b"f\n", b"tar: f: file changed as we read it\n")
    with tarfile.open(tmp_path / "a.tar") as archive:
        assert archive.extractfile("f").read() == data


def make_dirs_by_steps(base, names):
    """Makes base/names[0]/names[1]/... one level at a time (the whole path may be longer
    than the platform takes); returns a descriptor open on the last directory."""
    fd = os.open(base, os.O_RDONLY)
    for name in names:
        os.mkdir(name, dir_fd=fd)
        inner = os.open(name, os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    return fd


@pytest.fixture
def removed_after(tmp_path):
    """Removes tmp_path/deep at the end: trees deeper than a path can name are removed by
    descriptor, level by level, which the usual clean-up of old test directories does not."""
    yield
    shutil.rmtree(tmp_path / "deep")
    assert not (tmp_path / "deep").exists()


def test_paths_longer_than_the_platform_takes_are_archived(tar, tmp_path, removed_after):
    # A directory whose text is just short enough to enter, holding a long-named file,
    # symbolic link and directory whose full paths are longer than any path the system
    # takes, and short-named ones: the walk reaches them through their directories.
    base = len(str(tmp_path / "deep"))
    target = 3900  # the length of the working-directory text of the last level
    levels = []
    while base + sum(len(n) + 1 for n in levels) < target - 255:
        levels.append("x" * 250)
    levels.append("y" * (target - base - sum(len(n) + 1 for n in levels) - 1))
    (tmp_path / "deep").mkdir()
    fd = make_dirs_by_steps(tmp_path / "deep", levels)
    try:
        for name in ("ok", "F" * 250):
            with open(os.open(name, os.O_WRONLY | os.O_CREAT, dir_fd=fd), "wb") as f:
                f.write(b"data")
        # A second name of the long-named file, archived after it.
        os.link("F" * 250, tmp_path / "hard", src_dir_fd=fd)
        os.symlink("target", "L" * 250, dir_fd=fd)
        os.mkdir("D" * 250, dir_fd=fd)
        with open(os.open("D" * 250 + "/in", os.O_WRONLY | os.O_CREAT, dir_fd=fd), "wb") as f:
            f.write(b"in")
    finally:
        os.close(fd)
    last = "deep/" + "/".join(levels)
    assert len(str(tmp_path / last)) == target

    r = tar("cf", "a.tar", "deep", "hard", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    got = members(tmp_path / "a.tar")
    assert got[last + "/ok"].size == 4 and got[last + "/" + "F" * 250].size == 4
    assert got[last + "/" + "D" * 250].isdir()
    assert got[last + "/" + "D" * 250 + "/in"].size == 2
    assert got[last + "/" + "L" * 250].linkname == "target"
    assert got["hard"].islnk() and got["hard"].linkname == last + "/" + "F" * 250
    assert_finished(tmp_path / "a.tar")


def test_socket_is_reported_and_the_walk_goes_on(tar, tmp_path, monkeypatch):
    d = tmp_path / "d"
    (d / "sub").mkdir(parents=True)
    for name in ("a", "sub/b", "z"):
        (d / name).write_bytes(b"x")
    monkeypatch.chdir(d / "sub")  # a socket's name is short; bind relative to it
    with socket.socket(socket.AF_UNIX) as sock:
        sock.bind("sock")
        r = tar("cf", "a.tar", "d", cwd=tmp_path)
    assert (r.rc, r.out) == (0, b"")
    assert r.err == (b'Could not write socket to tape archive:  "d/sub/sock": '
                     b"Operation not supported\n")
    assert set(members(tmp_path / "a.tar")) == {"d", "d/a", "d/sub", "d/sub/b", "d/z"}
