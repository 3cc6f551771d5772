"""Create mode: the name each kind of operand is archived under, from several working
directories, against the names GNU tar stores for the same operands; operands with ".."
inside; -C sequences; the archive inside the tree it archives; no operand at all."""
import io
import os
import subprocess
import tarfile

import pytest

from tarenv import error_text

WARNING = b'tar: removing leading "../" from archived names\n'


@pytest.fixture
def work(tmp_path):
    """tmp_path/w: src (a file, a subdirectory with a file, an empty directory), srcX (whose
    name begins with "src"), extra (an empty directory and a file); archives go to
    tmp_path/out, outside the tree."""
    w = tmp_path / "w"
    for d in ("src/sub", "src/empty", "srcX", "extra/emptydir"):
        (w / d).mkdir(parents=True)
    for f in ("src/a.txt", "src/sub/f", "srcX/g", "extra/plain"):
        (w / f).write_bytes(f.encode())
    (tmp_path / "out").mkdir()
    return tmp_path


def member_names(path):
    with tarfile.open(path) as archive:
        return [m.name for m in archive.getmembers()]


def gnu_names(path):
    listing = subprocess.run(["tar", "tf", str(path)], capture_output=True, check=True)
    return os.fsdecode(listing.stdout).splitlines()


def as_ours(name, kind, cwd):
    """The name this program stores where GNU tar stores `name` (None: no entry)."""
    # GNU keeps the operand's "./" and "//" and ends directory names with '/'; this program
    # drops empty and "." components (and the trailing '/').
    name = "/".join(part for part in name.split("/") if part not in ("", "."))
    if name == "":  # "." itself has no entry here
        return None
    if kind == "below cwd":
        # An absolute file below the working directory: this program cuts that directory,
        # GNU keeps the whole path (less its '/').
        prefix = cwd.lstrip("/") + "/"
        assert name.startswith(prefix)
        return name[len(prefix):]
    return name


# (working directory below w, operand ({w} is the absolute path of w), kind)
OPERANDS = [
    ("", "src", "relative"),
    ("", "./src", "relative"),
    ("", "src/", "relative"),
    ("", ".//src//sub", "relative"),
    ("", "src/sub/f", "relative"),
    ("", "./src/./sub/f", "relative"),
    ("", "src/empty", "relative"),
    ("", ".", "relative"),
    ("", "{w}/src", "absolute"),                 # absolute directory: full names
    ("", "{w}/src/a.txt", "below cwd"),          # absolute file below the working directory
    ("src", "{w}/srcX/g", "absolute"),           # "w/src" is no prefix of "w/srcX"
    ("src", "{w}/srcX", "absolute"),
    ("src", "../srcX", "relative"),              # the working directory's text ends inside
    ("src", "./../srcX", "relative"),            # the name: nothing of it is cut
    ("src", "../src/a.txt", "relative"),
    ("src", "..", "relative"),
    ("src", "../.", "relative"),
    ("src", "sub", "relative"),
    ("src", ".", "relative"),
    ("src/sub", "../../srcX/g", "relative"),
    ("src/sub", "../a.txt", "relative"),
    ("src/sub", "f", "relative"),
    ("src/sub", "{w}/src/sub/f", "below cwd"),
]


@pytest.mark.parametrize("where,operand,kind", OPERANDS)
def test_names_agree_with_gnu_tar(tar, work, where, operand, kind):
    cwd = work / "w" / where
    text = operand.format(w=work / "w")
    ours = tar("cf", str(work / "out" / "ours.tar"), "--sort=name", text, cwd=cwd)
    gnu = subprocess.run(["tar", "cf", str(work / "out" / "gnu.tar"), "--sort=name", text],
                         cwd=cwd, capture_output=True)
    assert gnu.returncode == 0, gnu.stderr
    expected = [n for n in (as_ours(g, kind, str(cwd)) for g in gnu_names(work / "out" / "gnu.tar"))
                if n is not None]
    assert member_names(work / "out" / "ours.tar") == expected
    assert ours.rc == 0 and ours.out == b""
    # One warning when GNU tar removes leading "../" or '/' too.
    expected_err = b"tar: Removing leading '/' from member names\n" if kind == "absolute" else b""
    expected_err += WARNING if b"Removing leading `." in gnu.stderr else b""
    assert ours.err == expected_err


def test_one_warning_for_the_whole_run(tar, work):
    r = tar("cf", str(work / "out" / "a.tar"), "../srcX", "../extra/plain", "../src",
            cwd=work / "w" / "src")
    assert (r.rc, r.err) == (0, WARNING)
    assert member_names(work / "out" / "a.tar")[:3] == ["srcX", "srcX/g", "extra/plain"]


@pytest.mark.parametrize("operand", ["extra/emptydir/../plain", "src/sub/../a.txt",
                                     "../w/src/..", "{w}/src/../srcX"])
def test_name_with_dotdot_inside_is_reported_and_left_out(tar, work, operand):
    # GNU tar archives these under the name after their last ".." (extra/emptydir/../plain
    # as "plain"); this program refuses them, so that no archive it writes holds a name
    # that extraction must refuse.
    text = operand.format(w=work / "w")
    r = tar("cf", str(work / "out" / "a.tar"), text, "srcX/g", cwd=work / "w")
    assert (r.rc, r.out) == (1, b"")
    assert r.err == b'tar: "%s": a ".." inside the name, not archived\n' % os.fsencode(text)
    assert member_names(work / "out" / "a.tar") == ["srcX/g"]


@pytest.mark.parametrize("args", [
    ["-C", "src", "a.txt", "-C", "sub", "f"],                 # each -C from the one before
    ["-C", "src", "sub", "-C", "..", "srcX", "extra/plain"],
    ["src/a.txt", "-C", "src", "a.txt", "-C", "{w}/extra", "."],
    ["-Csrc", "sub", "--directory=../extra", "plain", "--directory", "emptydir", "."],
])
def test_change_dir_sequences_agree_with_gnu_tar(tar, work, args):
    args = [a.format(w=work / "w") for a in args]
    r = tar("cf", str(work / "out" / "ours.tar"), "--sort=name", *args, cwd=work / "w")
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    subprocess.run(["tar", "cf", str(work / "out" / "gnu.tar"), "--sort=name", *args],
                   cwd=work / "w", check=True)
    expected = [as_ours(n, "relative", "") for n in gnu_names(work / "out" / "gnu.tar")]
    assert member_names(work / "out" / "ours.tar") == [n for n in expected if n is not None]


def test_change_dir_that_fails_ends_the_run(tar, work):
    r = tar("cf", str(work / "out" / "a.tar"), "-C", "src", "a.txt", "-C", "missing", "f",
            cwd=work / "w")
    assert (r.rc, r.out, r.err) == (1, b"", b"chdir: missing: " + error_text("no such file") + b"\n")


@pytest.mark.parametrize("to_stdout", [False, True])
def test_archive_inside_the_tree_is_left_out_with_a_warning(work, to_stdout):
    from conftest import TAR_BIN
    src = work / "w" / "src"
    if to_stdout:
        # Standard output redirected into the tree: the same file, found by its identity.
        with open(src / "self.tar", "wb") as out:
            r = subprocess.run([TAR_BIN, "cvf", "-", "."], cwd=src, stdout=out,
                               stderr=subprocess.PIPE)
        listing = r.stderr
    else:
        r = subprocess.run([TAR_BIN, "cvf", "self.tar", "."], cwd=src, capture_output=True)
        listing = r.stdout + r.stderr
    assert r.returncode == 0
    assert b'tar: "./self.tar" is the archive itself, not archived\n' in listing
    names = member_names(src / "self.tar")
    assert sorted(names) == ["a.txt", "empty", "sub", "sub/f"]
    assert b"self.tar\n" not in listing.replace(b'"./self.tar"', b"")


@pytest.mark.parametrize("args", [[], ["-C", "src"], ["--sort=name"]])
def test_no_operand_is_refused_and_the_archive_is_not_touched(tar, work, args):
    archive = work / "out" / "a.tar"
    archive.write_bytes(b"earlier contents")
    r = tar("cf", str(archive), *args, cwd=work / "w")
    assert (r.rc, r.out) == (1, b"")
    assert r.err == b"tar: nothing to archive (no FILE and no -T list)\n"
    assert archive.read_bytes() == b"earlier contents"
    r = tar("cf", str(work / "out" / "new.tar"), *args, cwd=work / "w")
    assert r.rc == 1 and not (work / "out" / "new.tar").exists()


def test_empty_directory_operands_keep_their_attributes_through_gnu_tar(tar, work):
    w = work / "w"
    os.chmod(w / "src" / "empty", 0o705)
    os.utime(w / "src" / "empty", (1142328413, 1142328413))
    os.utime(w / "extra" / "emptydir", (1000000000, 1000000000))
    r = tar("cf", str(work / "out" / "a.tar"), "src/empty", "extra/emptydir", cwd=w)
    assert (r.rc, r.err) == (0, b"")
    out = work / "out" / "x"
    out.mkdir()
    subprocess.run(["tar", "xpf", str(work / "out" / "a.tar"), "-C", str(out)], check=True)
    assert (out / "src" / "empty").is_dir() and (out / "extra" / "emptydir").is_dir()
    assert os.stat(out / "src" / "empty").st_mode & 0o7777 == 0o705
    assert os.stat(out / "src" / "empty").st_mtime == 1142328413
    assert os.stat(out / "extra" / "emptydir").st_mtime == 1000000000
