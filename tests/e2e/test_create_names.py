"""Create mode: the operand loop, names from the operands' text, the walk's order, its
depth and the working directory it leaves as it was, and where the archive and listing go."""
import io
import os
import tarfile

import pytest

from tarenv import error_text



def names(data):
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return [m.name for m in archive.getmembers()]


@pytest.fixture
def tree(tmp_path):
    """tmp_path/src with a file, a subdirectory holding a file, and a dot file."""
    src = tmp_path / "src"
    (src / "sub").mkdir(parents=True)
    (src / "a.txt").write_bytes(b"a\n")
    (src / "sub" / "b.txt").write_bytes(b"b\n")
    (src / ".hidden").write_bytes(b"h\n")
    return tmp_path


def create(tar, cwd, *args):
    """Archives `args` into cwd/out.tar; returns the result and the archive's bytes."""
    r = tar("cf", "out.tar", *args, cwd=cwd)
    return r, (cwd / "out.tar").read_bytes()


SRC_NAMES = {"src", "src/a.txt", "src/sub", "src/sub/b.txt", "src/.hidden"}


@pytest.mark.parametrize("operand", ["src", "./src", "src/", ".//src//"])
def test_relative_directory_names_come_from_the_operand(tar, tree, operand):
    r, data = create(tar, tree, operand)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    got = names(data)
    assert got[0] == "src"  # the directory's own entry, before its contents
    assert set(got) == SRC_NAMES and len(got) == len(SRC_NAMES)


def test_dot_gives_bare_names_and_leaves_out_the_archive(tar, tree):
    r, data = create(tar, tree / "src", ".")
    assert (r.rc, r.out) == (0, b"")
    # The archive being written is in the directory too: it is not archived.
    assert r.err == b'tar: "./out.tar" is the archive itself, not archived\n'
    assert set(names(data)) == {"a.txt", "sub", "sub/b.txt", ".hidden"}


@pytest.mark.parametrize("letters,kept", [("cf", False), ("cPf", True)])
def test_absolute_directory_loses_its_leading_slash_unless_p(tar, tree, letters, kept):
    r = tar(letters, "out.tar", str(tree / "src"), str(tree / "src" / "a.txt"), cwd=tree)
    assert (r.rc, r.out) == (0, b"")
    assert r.err == (b"" if kept else b"tar: Removing leading '/' from member names\n")
    with tarfile.open(tree / "out.tar") as archive:
        got = [m.name for m in archive.getmembers()]
    full = {str(tree / n) for n in SRC_NAMES}
    assert set(got[:-1]) == (full if kept else {n[1:] for n in full})
    # Without -P a file below the working directory is stored under its name from there.
    assert got[-1] == (str(tree / "src" / "a.txt") if kept else "src/a.txt")


def test_file_operands(tar, tree):
    # A relative file keeps its name as typed; the working-directory text and one separator
    # are cut from an absolute one below the working directory, and only there; leading
    # "../" are removed with a warning.
    work = tree / "work"
    work.mkdir()
    (work / "c.txt").write_bytes(b"c")
    (tree / "workshop").mkdir()
    (tree / "workshop" / "a").write_bytes(b"a")
    r, data = create(tar, work, "c.txt", str(work / "c.txt"), str(tree / "workshop" / "a"),
                     "../src/a.txt")
    assert (r.rc, r.err) == (0, b"tar: Removing leading '/' from member names\n"
                             b'tar: removing leading "../" from archived names\n')
    assert names(data) == ["c.txt", "c.txt", str(tree / "workshop" / "a")[1:], "src/a.txt"]


def test_backslash_is_part_of_a_name(tar, tree):
    (tree / "src" / "\\x").write_bytes(b"x")
    r, data = create(tar, tree, "src")
    assert r.rc == 0
    assert "src/\\x" in names(data)


def test_directories_come_before_their_contents(tar, tmp_path):
    d = tmp_path / "t"
    for i in range(5):
        (d / f"d{i}" / "inner").mkdir(parents=True)
        (d / f"d{i}" / "inner" / "f").write_bytes(b"")
        (d / f"d{i}" / "g").write_bytes(b"")
    r, data = create(tar, tmp_path, "t")
    got = names(data)
    assert len(got) == 21 and got[0] == "t"
    for i, name in enumerate(got[1:], 1):
        assert os.path.dirname(name) in got[:i], name


def test_no_depth_limit(tar, tmp_path):
    # Every level is archived; the walk keeps no more than a few directories open at once
    # (deeper trees: test_create_deep.py).
    path = tmp_path / "top"
    path.mkdir()
    for level in range(1, 104):
        path = path / "d"
        path.mkdir()
        (path / "f").write_bytes(b"")
    r, data = create(tar, tmp_path, "top")
    assert (r.rc, r.err) == (0, b"")
    got = names(data)
    assert "top" + "/d" * 103 + "/f" in got
    assert len(got) == 1 + 2 * 103


@pytest.mark.parametrize("dir_operand", ["a/b", ".", "ABS"])
def test_walk_returns_to_the_starting_directory(tar, tmp_path, dir_operand):
    (tmp_path / "a" / "b" / "c").mkdir(parents=True)
    (tmp_path / "rel.txt").write_bytes(b"r")
    operand = str(tmp_path / "a") if dir_operand == "ABS" else dir_operand
    r, data = create(tar, tmp_path, operand, "rel.txt")
    assert r.rc == 0
    assert names(data)[-1] == "rel.txt"


def test_change_dir_takes_operands_from_there_and_the_archive_from_the_start(tar, tree):
    r = tar("cf", "x.tar", "-C", "src", "a.txt", "sub", cwd=tree)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert sorted(names((tree / "x.tar").read_bytes())) == ["a.txt", "sub", "sub/b.txt"]


def test_change_dir_failure_is_fatal_after_the_archive_was_created(tar, tree):
    r = tar("cf", "x.tar", "-C", "missing", "a.txt", cwd=tree)
    assert (r.rc, r.out, r.err) == (1, b"", b"chdir: missing: " + error_text("no such file") + b"\n")
    assert (tree / "x.tar").read_bytes() == b""


@pytest.mark.parametrize("args,expected", [
    (["-C", "src", "a.txt"], ["a.txt"]),
    (["-Csrc", "a.txt"], ["a.txt"]),
    (["src/a.txt", "-C", "src", "a.txt"], ["src/a.txt", "a.txt"]),  # -C holds for what follows
])
def test_options_are_passed_over(tar, tree, args, expected):
    r, data = create(tar, tree, *args)
    assert r.rc == 0
    assert names(data) == expected


def test_archive_to_standard_output_and_listing_to_standard_error(tar, tree):
    to_file = tar("cvf", "f.tar", "src/a.txt", "src/sub", cwd=tree)
    to_stdout = tar("cvf", "-", "src/a.txt", "src/sub", cwd=tree)
    assert to_file.rc == to_stdout.rc == 0
    assert to_file.out == b"src/a.txt\nsrc/sub/\nsrc/sub/b.txt\n" and to_file.err == b""
    assert to_stdout.out == (tree / "f.tar").read_bytes()
    assert to_stdout.err == b"src/a.txt\nsrc/sub/\nsrc/sub/b.txt\n"


def test_long_listing_of_what_is_written(tar, tmp_path):
    d = tmp_path / "d"
    d.mkdir()
    (d / "f").write_bytes(b"hello")
    os.link(d / "f", tmp_path / "g")
    os.symlink("f", tmp_path / "s")
    os.mkfifo(tmp_path / "p")
    for p in (d / "f", tmp_path / "s", tmp_path / "p"):
        os.chown(p, 0, 0, follow_symlinks=False)
        os.utime(p, (1142328413, 1142328413), follow_symlinks=False)
    os.chmod(d / "f", 0o644)
    os.chmod(tmp_path / "p", 0o600)
    r = tar("cvvf", "a.tar", "d/f", "s", "g", "p", cwd=tmp_path)
    # link_buffer is emptied for every entry that is no link: "p" shows no stale target.
    # The owner column shows the names stored for the ids.
    assert (r.rc, r.err) == (0, b"")
    assert r.out == (b"-rw-r--r-- root/root     5 2006-03-14 09:26:53 d/f\n"
                     b"lrwxrwxrwx root/root     1 2006-03-14 09:26:53 s -> f\n"
                     b"-rw-r--r-- root/root     5 2006-03-14 09:26:53 g link to d/f\n"
                     b"prw------- root/root     0 2006-03-14 09:26:53 p\n")


def test_empty_directory_operand_gives_its_own_entry(tar, tmp_path):
    (tmp_path / "empty").mkdir()
    os.chmod(tmp_path / "empty", 0o751)
    os.utime(tmp_path / "empty", (1142328413, 1142328413))
    r, data = create(tar, tmp_path, "empty")
    assert (r.rc, r.err, len(data)) == (0, b"", 10240)
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        [member] = archive.getmembers()
    assert (member.name, member.isdir(), member.mode & 0o7777, member.mtime) == (
        "empty", True, 0o751, 1142328413)
