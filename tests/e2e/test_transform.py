"""Name transforms: --transform (sed's s expressions) and bsdtar's -s, in create, extract
and list, checked against GNU tar, bsdtar and sed on the same names."""
import os
import shutil
import subprocess
import tarfile

import pytest

EXPRESSIONS = [
    r"s,^src,pkg-1.0,",
    r"s/\(.*\)\.c$/\1.h/",
    r"s,a,X,g",
    r"s|/|_|g",
    r"s,\([a-z]*\)/\(.*\),\2/\1,",
    r"s,.*,\U&,",
    r"s,\(s\)\(rc\),\u\1\2-\U\2\E-x,",
    r"s,/\(.\),/\l\1,g",
    r"s,src,Q,;s,Q,R,",
    r"s,SUB,lower,i",
    r"s,(a|e),<&>,xg",
    r"s,main,MAIN,S",
    r"s,main,MAIN,H",
    r"s,main,MAIN,R",
    r"s,main,MAIN,r",
    r"s,^,top/,",
    r"s,$,.bak,",
    r"s,^src/,,",
    r"s#\##-#",
]


@pytest.fixture
def tree(tmp_path):
    """src/ with a subdirectory, a file, a symbolic link and a hard link to it; docs/."""
    (tmp_path / "src" / "Sub" / "deep").mkdir(parents=True)
    (tmp_path / "docs").mkdir()
    for name in ["src/main.c", "src/Sub/deep/README.txt", "docs/a.b.c", "docs/x#y"]:
        (tmp_path / name).write_bytes(b"data of " + name.encode())
    os.symlink("main.c", tmp_path / "src" / "link")
    os.link(tmp_path / "src" / "main.c", tmp_path / "src" / "hard")
    return tmp_path


def members(path):
    """(name, type, link target) of every entry of the archive at `path`, in order."""
    with tarfile.open(path) as archive:
        return [(m.name, m.type, m.linkname) for m in archive.getmembers()]


def peer(*args, cwd):
    return subprocess.run(list(args), cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL)


def need(tool):
    if shutil.which(tool) is None:
        pytest.fail(f"{tool} is needed for this test")


@pytest.mark.posix_only("symbolic and hard links")
@pytest.mark.parametrize("expression", EXPRESSIONS)
def test_stored_names_are_those_gnu_tar_stores(tar, tree, expression):
    need("tar")
    ours = tar("cf", "ours.tar", "--transform", expression, "src", "docs", cwd=tree)
    assert (ours.rc, ours.err) == (0, b"")
    gnu = peer("tar", "cf", "gnu.tar", "--transform", expression, "src", "docs", cwd=tree)
    assert gnu.returncode == 0
    assert members(tree / "ours.tar") == members(tree / "gnu.tar")


# GNU tar mishandles a match number (it repeats the name before the match), and loops on
# "x*" with g: sed's result is the one meant.
@pytest.mark.parametrize("expression", [r"s,a,X,2", r"s,s,X,2g", r"s/e/E/3", r"s/e/E/2",
                                        r"s,x*,-,g", r"s,b*,X,g", r"s,[^/]*,<&>,2g"])
def test_match_numbers_and_empty_matches_are_seds(tar, tree, expression):
    need("sed")
    r = tar("cf", "ours.tar", "--transform", expression, "src", "docs", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    plain = tar("cf", "plain.tar", "src", "docs", cwd=tree)
    assert plain.rc == 0
    names = [m[0] for m in members(tree / "plain.tar")]
    expected = [subprocess.run(["sed", "-e", expression], input=n.encode(),
                               capture_output=True, check=True).stdout.decode()
                for n in names]
    assert [m[0] for m in members(tree / "ours.tar")] == expected


@pytest.mark.posix_only("symbolic and hard links")
@pytest.mark.parametrize("expression", [r"s,^src,pkg,", r"s,main,MAIN,g;s,deep,D,",
                                        r"s,main,MAIN,S"])
def test_extraction_makes_what_gnu_tar_makes(tar, tree, expression):
    need("tar")
    assert tar("cf", "a.tar", "src", cwd=tree).rc == 0
    (tree / "ours").mkdir()
    (tree / "gnu").mkdir()
    r = tar("xf", "../a.tar", "--transform", expression, cwd=tree / "ours")
    g = peer("tar", "xf", "../a.tar", "--transform", expression, cwd=tree / "gnu")
    assert (r.rc, r.err, g.returncode) == (0, b"", 0)

    def shape(root):
        out = {}
        for base, dirs, files in os.walk(root):
            for n in dirs + files:
                p = os.path.join(base, n)
                rel = os.path.relpath(p, root)
                out[rel] = os.readlink(p) if os.path.islink(p) else (
                    None if os.path.isdir(p) else (open(p, "rb").read(), os.stat(p).st_nlink))
        return out

    assert shape(tree / "ours") == shape(tree / "gnu")


@pytest.mark.parametrize("expression", [r"s,^src,..,", r"s,^,/,", r"s,^src,a/../..,"])
def test_extraction_refuses_names_a_transform_takes_outside(tar, tree, expression):
    assert tar("cf", "a.tar", "src/main.c", cwd=tree).rc == 0
    (tree / "out").mkdir()
    before = sorted(os.listdir(tree))
    r = tar("xf", "../a.tar", "--transform", expression, cwd=tree / "out")
    assert sorted(os.listdir(tree)) == before
    assert os.listdir(tree / "out") == [] or r.rc == 0
    if os.listdir(tree / "out") == []:
        assert r.rc == 1 and r.err != b""
    else:
        # A leading '/' is removed, as from any absolute name.
        assert (tree / "out" / "src" / "main.c").exists()


@pytest.mark.posix_only("symbolic and hard links")
def test_listing_shows_transformed_names_only_when_asked(tar, tree):
    need("tar")
    assert tar("cf", "a.tar", "src", cwd=tree).rc == 0
    expression = r"s,^src,pkg,;s,main,MAIN,"
    plain = tar("tvf", "a.tar", "--transform", expression, cwd=tree)
    assert plain.out == tar("tvf", "a.tar", cwd=tree).out
    ours = tar("tvf", "a.tar", "--transform", expression, "--show-transformed-names", cwd=tree)
    gnu = peer("tar", "tf", "a.tar", "--transform", expression, "--show-transformed-names",
               cwd=tree)
    names = [line.split(None, 5)[5] for line in ours.out.decode().splitlines()]
    assert [n.split(" link to ")[0].split(" -> ")[0] for n in names] == \
        gnu.stdout.decode().splitlines()
    assert "pkg/hard link to pkg/MAIN.c" in names
    assert "pkg/link -> MAIN.c" in names


def test_create_listing_shows_found_names_unless_asked(tar, tree):
    expression = r"s,^src,pkg,"
    r = tar("cvf", "a.tar", "--transform", expression, "src/Sub", cwd=tree)
    assert r.out == b"src/Sub/\nsrc/Sub/deep/\nsrc/Sub/deep/README.txt\n"
    r = tar("cvf", "a.tar", "--transform", expression, "--show-transformed-names", "src/Sub",
            cwd=tree)
    assert r.out == b"pkg/Sub/\npkg/Sub/deep/\npkg/Sub/deep/README.txt\n"


@pytest.mark.posix_only("symbolic and hard links")
@pytest.mark.parametrize("rules", [
    [",src,Q,"],
    [",src,Q,", ",Q,Z,"],            # the first rule that matches wins
    [",a,[~],g"],                    # '~' is the match
    [",main,MAIN,S"],
    [",^src/Sub.*,,"],               # an empty name leaves the entry out
    ["/\\(.*\\)\\.c$/\\1.h/"],
])
def test_bsd_substitutions_store_what_bsdtar_stores(tar, tree, rules):
    need("bsdtar")
    args = [a for rule in rules for a in ("-s", rule)]
    ours = tar("cf", "ours.tar", *args, "src", cwd=tree)
    assert (ours.rc, ours.err) == (0, b"")
    bsd = peer("bsdtar", "cf", "bsd.tar", *args, "src", cwd=tree)
    assert bsd.returncode == 0
    assert sorted(members(tree / "ours.tar")) == sorted(members(tree / "bsd.tar"))


def test_bsd_p_prints_each_change(tar, tree):
    r = tar("cf", "a.tar", "-s", ",Sub,S,p", "src/Sub", cwd=tree)
    assert r.rc == 0
    assert r.err == (b"src/Sub >> src/S\nsrc/Sub/deep >> src/S/deep\n"
                     b"src/Sub/deep/README.txt >> src/S/deep/README.txt\n")


@pytest.mark.parametrize("expression", ["s,a", "s,a,b", "x,a,b,", "s,a,b,q", "s,\\(,b,",
                                        "s,a,b,0", "s,a,b,;y"])
def test_bad_expressions_are_refused(tar, tree, expression):
    r = tar("cf", "a.tar", "--transform", expression, "src", cwd=tree)
    assert r.rc != 0
    # The expression is quoted as names are in messages: a backslash doubled.
    shown = expression.replace("\\", "\\\\").encode()
    assert r.err.startswith(b'tar: invalid transform expression "%s": ' % shown)
    assert not (tree / "a.tar").exists()
