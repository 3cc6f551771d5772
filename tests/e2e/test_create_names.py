"""Create mode: the operand loop, names from the working-directory text, the walk's order,
depth limit and return to the starting directory, and where the archive and listing go."""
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


SRC_NAMES = {"src/a.txt", "src/sub", "src/sub/b.txt", "src/.hidden"}


@pytest.mark.parametrize("operand", ["src", "./src", "src/", "src/sub/.."])
def test_relative_directory_names_come_from_the_working_directory(tar, tree, operand):
    r, data = create(tar, tree, operand)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    got = names(data)
    assert set(got) == SRC_NAMES and len(got) == len(SRC_NAMES)  # no entry for src itself


def test_dot_gives_bare_names(tar, tree):
    r, data = create(tar, tree / "src", ".")
    assert r.rc == 0
    # The archive being written is in the directory too, and is archived like any file.
    assert set(names(data)) == {"a.txt", "sub", "sub/b.txt", ".hidden", "out.tar"}


def test_archive_inside_the_tree_is_archived_with_its_size_at_stat_time(tar, tree):
    r, data = create(tar, tree / "src", ".")
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        member = archive.getmember("out.tar")
        assert member.size % 512 == 0 and member.size < len(data)


def test_absolute_directory_keeps_full_paths(tar, tree):
    r, data = create(tar, tree, str(tree / "src"))
    assert r.rc == 0
    assert set(names(data)) == {str(tree / n) for n in SRC_NAMES}


def test_file_operands(tar, tree):
    # A relative file keeps its name as typed; the full working-directory text and one
    # separator are stripped from an absolute one; the prefix needs no separator after it.
    work = tree / "work"
    work.mkdir()
    (work / "c.txt").write_bytes(b"c")
    (tree / "workshop").mkdir()
    (tree / "workshop" / "a").write_bytes(b"a")
    r, data = create(tar, work, "c.txt", str(work / "c.txt"), str(tree / "workshop" / "a"),
                     "../src/a.txt")
    assert r.rc == 0
    assert names(data) == ["c.txt", "c.txt", "shop/a", "../src/a.txt"]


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
    assert len(got) == 20
    for i, name in enumerate(got):
        parent = os.path.dirname(name)
        if parent != "t":
            assert parent in got[:i], name


def test_depth_limit(tar, tmp_path):
    # Objects down to 101 levels below the operand are archived; directories 101 levels
    # down are archived but not entered.
    path = tmp_path / "top"
    path.mkdir()
    for level in range(1, 104):
        path = path / "d"
        path.mkdir()
        (path / "f").write_bytes(b"")
    r, data = create(tar, tmp_path, "top")
    assert (r.rc, r.err) == (0, b"")
    got = names(data)
    deepest_dir = "top" + "/d" * 101
    assert deepest_dir in got
    assert deepest_dir + "/d" not in got and deepest_dir + "/f" not in got
    assert "top" + "/d" * 100 + "/f" in got
    assert len(got) == 2 * 100 + 1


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
    assert sorted(names((tree / "x.tar").read_bytes())) == ["a.txt", "sub/b.txt"]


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


@pytest.mark.parametrize("letters,extra", [("czf", []), ("cjf", []), ("cIf", []),
                                          ("cf", ["--use-compress-program=gzip"])])
def test_compression_is_refused_with_a_warning(tar, tree, letters, extra):
    r = tar(letters, "z.tar", *extra, "src/a.txt", cwd=tree)
    assert (r.rc, r.out, r.err) == (0, b"", b"compression not supported on win32!\n")
    data = (tree / "z.tar").read_bytes()
    assert data[:9] == b"src/a.txt" and len(data) == 10240


def test_archive_to_standard_output_and_listing_to_standard_error(tar, tree):
    to_file = tar("cvf", "f.tar", "src/a.txt", "src/sub", cwd=tree)
    to_stdout = tar("cvf", "-", "src/a.txt", "src/sub", cwd=tree)
    assert to_file.rc == to_stdout.rc == 0
    assert to_file.out == b"src/a.txt\nsrc/sub/b.txt\n" and to_file.err == b""
    assert to_stdout.out == (tree / "f.tar").read_bytes()
    assert to_stdout.err == b"src/a.txt\nsrc/sub/b.txt\n"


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
    assert (r.rc, r.err) == (0, b"")
    assert r.out == (b"-rw-r--r-- 0/0        5 2006-03-14 09:26:53 d/f\n"
                     b"lrwxrwxrwx 0/0        1 2006-03-14 09:26:53 s -> f\n"
                     b"-rw-r--r-- 0/0        5 2006-03-14 09:26:53 g link to d/f\n"
                     b"prw------- 0/0        0 2006-03-14 09:26:53 p\n")


def test_empty_directory_operand_gives_an_empty_archive(tar, tmp_path):
    (tmp_path / "empty").mkdir()
    r, data = create(tar, tmp_path, "empty")
    assert (r.rc, r.err, data) == (0, b"", b"\0" * 10240)
