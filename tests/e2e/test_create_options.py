"""Create mode options: -T lists (lines, --null, standard input, at their place among the
operands), --sort=name, --mtime, --owner, --group and --numeric-owner (against GNU tar),
archives that depend on nothing but the tree's contents, 'h' with a link loop, --exclude."""
import io
import os
import subprocess
import tarfile
import time

import pytest

from conftest import TAR_BIN


def members(data):
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return archive.getmembers()


def names(data):
    return [m.name for m in members(data)]


@pytest.fixture
def tree(tmp_path):
    """tmp_path/t: a, "b c", " lead", d/e, d/f."""
    t = tmp_path / "t"
    (t / "d").mkdir(parents=True)
    for name in ("a", "b c", " lead", "d/e", "d/f"):
        (t / name).write_bytes(name.encode())
    return t


# ---- -T / --files-from ---------------------------------------------------------

@pytest.mark.parametrize("null,text,expected", [
    (False, b"a\nb c\n\n\n lead\nd/e", ["a", "b c", " lead", "d/e"]),  # empty lines skipped
    (False, b"d\n", ["d", "d/e", "d/f"]),                             # a directory is walked
    (True, b"a\0b c\0\0 lead\0", ["a", "b c", " lead"]),
    (True, b"a\nb\0d/e", None),  # with --null a line feed is part of the name: "a\nb"
])
def test_list_file(tar, tree, null, text, expected):
    (tree.parent / "list").write_bytes(text)
    r = tar("cf", "-", *(["--null"] if null else []), "--sort=name", "-C", "t", "-T", "list",
            cwd=tree.parent)
    if expected is None:
        assert r.rc == 1
        assert r.err == b'Could not stat "a\\nb": No such file or directory\n'
        assert names(r.out) == ["d/e"]
        return
    assert (r.rc, r.err) == (0, b"")
    assert sorted(names(r.out)) == sorted(expected)


def test_list_from_standard_input_at_its_place_among_the_operands(tar, tree):
    # Command-line operands and the list's names are archived in the order given, as GNU
    # tar does; -C holds for the list's names as for any operand.
    args = ["a", "-T", "-", "b c", "-C", "d", "e"]
    r = tar("cf", "-", *args, cwd=tree, input=b"d/f\n lead\n")
    assert (r.rc, r.err) == (0, b"")
    gnu = subprocess.run(["tar", "cf", "-", *args], cwd=tree, input=b"d/f\n lead\n",
                         capture_output=True, check=True)
    assert names(r.out) == names(gnu.stdout) == ["a", "d/f", " lead", "b c", "e"]


def test_carriage_return_is_part_of_the_name(tar, tree):
    # Lines are taken as they are, without their line feed (GNU tar does the same).
    (tree / "list").write_bytes(b"a\r\nd/e\n")
    r = tar("cf", "-", "-T", "list", cwd=tree)
    # The message escapes it, as GNU tar's does.
    assert (r.rc, r.err) == (1, b'Could not stat "a\\r": No such file or directory\n')
    assert names(r.out) == ["d/e"]


def test_find_print0_piped_into_null_list(tree):
    # The usual pipeline: find's names, NUL-separated, from standard input. Directories
    # are walked as operands, so their contents come twice, as with GNU tar.
    ours = subprocess.run(f"find . -print0 | {TAR_BIN} -cf - --null -T - --sort=name",
                          shell=True, cwd=tree, capture_output=True)
    gnu = subprocess.run("find . -print0 | tar -cf - --null -T - --sort=name", shell=True,
                         cwd=tree, capture_output=True, check=True)
    assert (ours.returncode, ours.stderr) == (0, b"")
    expected = ["/".join(p for p in n.rstrip("/").split("/") if p != ".")
                for n in names(gnu.stdout)]
    assert names(ours.stdout) == [n for n in expected if n]


def test_list_that_cannot_be_opened_is_fatal_and_nothing_is_created(tar, tree):
    r = tar("cf", "a.tar", "a", "-T", "missing", cwd=tree)
    assert (r.rc, r.out) == (1, b"")
    assert r.err == b'Could not read names from "missing": No such file or directory\n'
    assert not (tree / "a.tar").exists()


def test_list_names_are_taken_from_the_starting_directory(tar, tree):
    # The list file itself is found from where the run started, not from the -C directory
    # (as GNU tar finds it); its names are found from the -C directory.
    (tree / "list").write_bytes(b"e\n")
    r = tar("cf", "-", "-C", "d", "-T", "list", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    assert names(r.out) == ["e"]


def test_empty_list_gives_an_empty_archive(tar, tree):
    r = tar("cf", "-", "-T", "/dev/null", cwd=tree)
    assert (r.rc, r.err, r.out) == (0, b"", b"\0" * 10240)


# ---- --sort=name, --mtime --------------------------------------------------------

def test_sort_by_name_walks_each_directory_in_byte_order(tar, tmp_path):
    t = tmp_path / "t"
    for name in ("b", "B", "a", "_x", "a.b", "a-b", "\xe9".encode().decode()):
        (t / name / "in").mkdir(parents=True)
    r = tar("cf", "-", "--sort=name", "t", cwd=tmp_path)
    assert r.rc == 0
    expected = ["t"]
    for name in sorted(os.listdir(t), key=os.fsencode):
        expected += [f"t/{name}", f"t/{name}/in"]
    assert names(r.out) == expected


@pytest.mark.parametrize("value,seconds", [("@0", 0), ("@1142328413", 1142328413),
                                           ("2006-03-14T09:26:53Z", 1142328413)])
def test_mtime_is_stored_in_every_entry(tar, tree, value, seconds):
    os.symlink("a", tree / "link")
    (tree / ("n" * 120)).write_bytes(b"n")
    r = tar("cvvf", "x.tar", f"--mtime={value}", "n" * 120, "a", "d", "link", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    data = (tree / "x.tar").read_bytes()
    assert {m.mtime for m in members(data)} == {seconds}
    assert data[136:148] == b"%011o\0" % seconds  # the long-name record's too
    shown = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds)).encode()
    assert all(shown in line for line in r.out.splitlines())


# ---- owners ------------------------------------------------------------------------

@pytest.mark.parametrize("args", [
    [],
    ["--numeric-owner"],
    ["--owner=0", "--group=0"],
    ["--owner=0", "--group=0", "--numeric-owner"],
    ["--owner=root"],
    ["--owner=alice:77", "--group=staff:88"],
    ["--owner=nosuchuser", "--group=nosuchgroup"],  # the file's own ids, under these names
    ["--owner=1234"],
])
@pytest.mark.parametrize("ids", [(0, 0), (1234, 5678)])
def test_owner_fields_agree_with_gnu_tar(tar, tmp_path, args, ids):
    (tmp_path / "f").write_bytes(b"f")
    os.chown(tmp_path / "f", *ids)
    r = tar("cf", "-", *args, "f", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    gnu = subprocess.run(["tar", "cf", "-", *args, "f"], cwd=tmp_path, capture_output=True,
                         check=True)
    [ours], [theirs] = members(r.out), members(gnu.stdout)
    assert (ours.uid, ours.gid, ours.uname, ours.gname) == (
        theirs.uid, theirs.gid, theirs.uname, theirs.gname)


def test_listing_shows_the_names_stored(tar, tmp_path):
    (tmp_path / "f").write_bytes(b"f")
    os.chown(tmp_path / "f", 1234, 5678)
    os.utime(tmp_path / "f", (1142328413, 1142328413))
    r = tar("cvvf", "a.tar", "--owner=alice:77", "--group=staff", "f", cwd=tmp_path)
    assert r.out == b"-rw-r--r-- alice/staff     1 2006-03-14 09:26:53 f\n"
    r = tar("cvvf", "a.tar", "--numeric-owner", "f", cwd=tmp_path)
    assert r.out == b"-rw-r--r-- 1234/5678     1 2006-03-14 09:26:53 f\n"


# ---- the same tree gives the same bytes --------------------------------------------

REPRODUCIBLE = ["--sort=name", "--mtime=@0", "--owner=0", "--group=0", "--numeric-owner"]


def make_tree(root, reverse, when):
    """The same tree, its objects made in one order or the reverse, with times `when`."""
    steps = [
        lambda: (root / "dir" / "deeper").mkdir(parents=True),
        lambda: (root / "empty").mkdir(),
        lambda: (root / "dir" / "one").write_bytes(b"one\n" * 100),
        lambda: (root / "dir" / "deeper" / "two").write_bytes(b"two"),
        lambda: (root / "zeta").write_bytes(b""),
        lambda: (root / "Alpha").write_bytes(b"A" * 5000),
        lambda: os.symlink("dir/one", root / "link"),
        lambda: os.mkfifo(root / "fifo"),
    ]
    root.mkdir(parents=True)
    order = steps[2:][::-1] if reverse else steps[2:]
    steps[0]()
    steps[1]()
    for step in order:
        step()
    os.link(root / "dir" / "one", root / "hard")
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            os.utime(os.path.join(dirpath, name), (when, when), follow_symlinks=False)
            if not os.path.islink(os.path.join(dirpath, name)):
                os.chmod(os.path.join(dirpath, name), 0o755 if name in dirnames else 0o644)
    os.utime(root, (when, when))


def test_two_copies_of_a_tree_give_the_same_bytes(tar, tmp_path):
    make_tree(tmp_path / "one" / "tree", reverse=False, when=1000000000)
    make_tree(tmp_path / "two" / "tree", reverse=True, when=1600000000)
    os.chown(tmp_path / "two" / "tree" / "Alpha", 1234, 5678)
    first = tar("cf", "-", *REPRODUCIBLE, "tree", cwd=tmp_path / "one")
    second = tar("cf", "-", *REPRODUCIBLE, "tree", cwd=tmp_path / "two")
    assert (first.rc, first.err, second.rc, second.err) == (0, b"", 0, b"")
    assert first.out == second.out
    got = {m.name: m for m in members(first.out)}
    assert got["tree/hard"].islnk() and got["tree/hard"].linkname == "tree/dir/one"
    assert {(m.mtime, m.uid, m.gid, m.uname, m.gname) for m in got.values()} == {(0, 0, 0, "", "")}
    # Without the options the two differ (times, order, owners).
    plain = [tar("cf", "-", "tree", cwd=tmp_path / d).out for d in ("one", "two")]
    assert plain[0] != plain[1]


# ---- h -----------------------------------------------------------------------------

def test_dereference_archives_what_links_point_to_and_stops_at_a_loop(tar, tmp_path):
    d = tmp_path / "d"
    (d / "s").mkdir(parents=True)
    (tmp_path / "outside").mkdir()
    (tmp_path / "outside" / "o").write_bytes(b"outside")
    (d / "f").write_bytes(b"data")
    os.symlink("../f", d / "s" / "to_file")
    os.symlink("..", d / "s" / "up")             # a loop: d/s/up is d again
    os.symlink("../outside", d / "to_dir")        # a directory elsewhere: walked
    r = subprocess.run([TAR_BIN, "chf", "a.tar", "--sort=name", "d"], cwd=tmp_path,
                       capture_output=True, timeout=60)
    assert r.returncode == 1
    assert r.stderr == b'tar: "d/s/up": a directory inside itself, not walked again\n'
    with tarfile.open(tmp_path / "a.tar") as archive:
        got = {m.name: m for m in archive.getmembers()}
        assert sorted(got) == ["d", "d/f", "d/s", "d/s/to_file", "d/s/up", "d/to_dir",
                               "d/to_dir/o"]
        assert got["d/s/up"].isdir() and got["d/to_dir"].isdir()
        # What a link points to is archived as it is (a file of one name: a copy).
        assert got["d/s/to_file"].isfile()
        assert archive.extractfile("d/s/to_file").read() == b"data"
        assert archive.extractfile("d/to_dir/o").read() == b"outside"
    # Without h the links are archived as links.
    r = subprocess.run([TAR_BIN, "cf", "b.tar", "d"], cwd=tmp_path, capture_output=True)
    assert (r.returncode, r.stderr) == (0, b"")
    with tarfile.open(tmp_path / "b.tar") as archive:
        assert archive.getmember("d/s/up").issym()


def test_dereference_of_a_dangling_link_is_reported(tar, tmp_path):
    os.symlink("nowhere", tmp_path / "dangling")
    (tmp_path / "f").write_bytes(b"f")
    r = tar("chf", "a.tar", "dangling", "f", cwd=tmp_path)
    assert (r.rc, r.err) == (1, b'Could not stat "dangling": No such file or directory\n')
    with tarfile.open(tmp_path / "a.tar") as archive:
        assert archive.getnames() == ["f"]


def test_dereferenced_operand_link_to_a_directory_is_walked(tar, tmp_path):
    (tmp_path / "real").mkdir()
    (tmp_path / "real" / "x").write_bytes(b"x")
    os.symlink("real", tmp_path / "alias")
    r = tar("chf", "-", "alias", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert names(r.out) == ["alias", "alias/x"]
    assert members(r.out)[0].isdir()


# ---- --exclude ---------------------------------------------------------------------

@pytest.fixture
def sources(tmp_path):
    s = tmp_path / "src"
    for name in ("a.o", "b.c", "sub/c.o", "sub/keep", "sub/deeper/d.o", "skip/x", "skipped"):
        (s / name).parent.mkdir(parents=True, exist_ok=True)
        (s / name).write_bytes(b"x")
    return tmp_path


ALL = {"src", "src/a.o", "src/b.c", "src/sub", "src/sub/c.o", "src/sub/keep", "src/sub/deeper",
       "src/sub/deeper/d.o", "src/skip", "src/skip/x", "src/skipped"}


@pytest.mark.parametrize("patterns,left_out,gnu_agrees", [
    (["*.o"], {"src/a.o", "src/sub/c.o", "src/sub/deeper/d.o"}, True),
    (["skip"], {"src/skip", "src/skip/x"}, True),       # a component, not a prefix
    (["skip*"], {"src/skip", "src/skip/x", "src/skipped"}, True),
    (["sub"], {n for n in ALL if n.startswith("src/sub")}, True),  # not walked
    (["src/sub/*.o"], {"src/sub/c.o", "src/sub/deeper/d.o"}, True),  # '*' matches '/'
    (["src/sub"], {n for n in ALL if n.startswith("src/sub")}, True),
    (["*.o", "b.?"], {"src/a.o", "src/b.c", "src/sub/c.o", "src/sub/deeper/d.o"}, True),
    (["[ab].*"], {"src/a.o", "src/b.c"}, True),
    (["src"], ALL, True),                                # the operand itself
    # Unanchored by default, as in GNU tar: a pattern with '/' also matches after any '/'.
    (["sub/c.o"], {"src/sub/c.o"}, True),
    (["sub/*"], {"src/sub/c.o", "src/sub/keep", "src/sub/deeper", "src/sub/deeper/d.o"}, True),
    # --anchored: the whole name from its start (or the directory holding it); GNU tar
    # there also leaves out names whose first component matches ("src" by "sub/c.o").
    (["--anchored", "sub/c.o"], set(), True),
    (["--anchored", "src/sub/c.o"], {"src/sub/c.o"}, True),
    (["--no-wildcards", "*.o"], set(), True),
    (["--no-wildcards-match-slash", "src*.o"], set(), True),
    (["src*.o"], {"src/a.o", "src/sub/c.o", "src/sub/deeper/d.o"}, True),
    (["--ignore-case", "*.O"], {"src/a.o", "src/sub/c.o", "src/sub/deeper/d.o"}, True),
])
def test_exclude(tar, sources, patterns, left_out, gnu_agrees):
    args = [p if p.startswith("--") else f"--exclude={p}" for p in patterns]
    r = tar("cf", "-", "--sort=name", *args, "src", cwd=sources)
    assert (r.rc, r.err) == (0, b"")
    assert set(names(r.out)) == ALL - left_out
    gnu = subprocess.run(["tar", "cf", "-", "--sort=name", *args, "src"], cwd=sources,
                         capture_output=True, check=True)
    assert (set(n.rstrip("/") for n in names(gnu.stdout)) == ALL - left_out) == gnu_agrees
