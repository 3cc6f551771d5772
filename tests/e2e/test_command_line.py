"""The command line: letters, options, dispatch, exit statuses and messages."""
import os

import pytest

from tarblock import end_of_archive, entry

LONG = b"-rw-r--r-- 0/0        6 2006-03-14 09:26:53 f.txt\n"
USAGE = b"usage: tar czvf file.tar.gz filename...\n       tar xzvUf file.tar.gz\n"


@pytest.fixture
def archive(tmp_path):
    path = tmp_path / "a.tar"
    path.write_bytes(entry(b"f.txt", b"hello\n") + end_of_archive())
    return path


def test_no_arguments_prints_usage(tar):
    r = tar()
    assert (r.rc, r.out, r.err) == (1, b"", USAGE)


@pytest.mark.parametrize("letters", ["-xvf", "", "a", "Xf", "-t"])
def test_unknown_command(tar, letters, archive):
    r = tar(letters, str(archive))
    assert (r.rc, r.out, r.err) == (1, b"", b"unknown command, expected [ctx]\n")


@pytest.mark.parametrize("args", [["t"], ["x"], ["tf"], ["xv", "a.tar"]])
def test_missing_archive_name_prints_usage(tar, args, tmp_path):
    r = tar(*args, cwd=tmp_path)
    assert (r.rc, r.err) == (1, USAGE)


@pytest.mark.parametrize("letters,expected", [
    ("tf", b"f.txt\n"),
    ("tvf", LONG),
    ("tfv", LONG),
    ("xf", b""),
    ("xvf", b"f.txt\n"),
    ("xfv", b"f.txt\n"),
    ("xvvf", LONG),
])
def test_verbosity_letters(tar, letters, expected, archive, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    r = tar(letters, str(archive), cwd=out)
    assert (r.rc, r.out, r.err) == (0, expected, b"")


def test_extract_ignores_further_arguments(tar, archive, tmp_path):
    r = tar("xf", str(archive), "nothing", "else", cwd=tmp_path)
    assert r.rc == 0
    assert (tmp_path / "f.txt").read_bytes() == b"hello\n"


def test_last_change_dir_wins(tar, archive, tmp_path):
    for d in ("one", "two"):
        (tmp_path / d).mkdir()
    r = tar("xf", str(archive), "-C", "one", "-C", "two", cwd=tmp_path)
    assert r.rc == 0
    assert (tmp_path / "two" / "f.txt").exists()
    assert not (tmp_path / "one" / "f.txt").exists()


def test_change_dir_as_last_argument_is_ignored(tar, archive, tmp_path):
    r = tar("xf", str(archive), "-C", cwd=tmp_path)
    assert r.rc == 0
    assert (tmp_path / "f.txt").exists()


def test_change_dir_failure(tar, archive, tmp_path):
    r = tar("xf", str(archive), "-C", "missing", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (1, b"", b"chdir")


def test_archive_name_is_taken_before_change_dir(tar, tmp_path):
    (tmp_path / "sub").mkdir()
    (tmp_path / "a.tar").write_bytes(entry(b"g", b"x") + end_of_archive())
    r = tar("xf", "a.tar", "-C", "sub", cwd=tmp_path)
    assert r.rc == 0
    assert (tmp_path / "sub" / "g").read_bytes() == b"x"


def test_attached_directory_is_not_an_option(tar, archive, tmp_path):
    r = tar("xf", str(archive), "-Cmissing", cwd=tmp_path)
    assert r.rc == 0
    assert (tmp_path / "f.txt").exists()


@pytest.mark.parametrize("args", [
    ["tzf", "{a}"],
    ["tjf", "{a}"],
    ["tIf", "{a}"],
    ["tf", "{a}", "--use-compress-program", "gzip"],
    ["tf", "{a}", "--use-compress-program=gzip"],
    ["tjf", "{a}", "x", "--use-compress-program=bzip2"],
])
def test_compression_letters_select_inflating_input(tar, args, archive):
    # A plain archive is not a gzip or zlib stream: every way of asking for decompression fails.
    r = tar(*[a.format(a=archive) for a in args])
    assert r.rc == 1
    assert r.err.startswith(b"inflate error -3\n")


def test_open_failure(tar, tmp_path):
    r = tar("tf", str(tmp_path / "missing.tar"))
    assert (r.rc, r.out, r.err) == (1, b"", b"open failed!\n")


def test_dash_is_a_file_name_when_reading(tar, tmp_path):
    r = tar("tf", "-", cwd=tmp_path, input=entry(b"x") + end_of_archive())
    assert (r.rc, r.err) == (1, b"open failed!\n")
    (tmp_path / "-").write_bytes(entry(b"x") + end_of_archive())
    r = tar("tf", "-", cwd=tmp_path)
    assert (r.rc, r.out) == (0, b"x\n")
