"""The command line: letters, options, dispatch, exit statuses and messages."""
import os
import re

import pytest

from tarblock import end_of_archive, entry
from tarenv import error_text

LONG = b"-rw-r--r-- 0/0        6 2006-03-14 09:26:53 f.txt\n"
USAGE = (b"usage: tar [-]{c|x|t}[LETTERS] [ARCHIVE] [OPTION...] [FILE | MEMBER]...\n"
         b"Try 'tinytar --help' for more information.\n")


@pytest.fixture
def archive(tmp_path):
    path = tmp_path / "a.tar"
    path.write_bytes(entry(b"f.txt", b"hello\n") + end_of_archive())
    return path


def test_no_arguments_prints_usage(tar):
    r = tar()
    assert (r.rc, r.out, r.err) == (1, b"", USAGE)


@pytest.mark.parametrize("letters", ["", "a", "-", "vf"])
def test_no_command(tar, letters, archive):
    r = tar(letters, str(archive))
    assert (r.rc, r.out, r.err) == (1, b"", b"unknown command, expected [ctx]\n")


@pytest.mark.parametrize("args,first,second", [
    (["xtf", "{a}"], "x", "t"),
    (["-cxf", "{a}"], "-c", "-x"),
    (["-tf", "{a}", "--extract"], "-t", "--extract"),
    (["--list", "--create", "-f", "{a}"], "--list", "--create"),
])
def test_two_operations_are_refused_naming_both(tar, args, first, second, archive):
    r = tar(*[a.format(a=archive) for a in args])
    message = f'tar: two operations given: "{first}" and "{second}"\n'.encode()
    assert (r.rc, r.out, r.err) == (1, b"", message + USAGE)


@pytest.mark.parametrize("args,message", [
    (["xqf", "{a}"], b"tar: unknown letter 'q'\n"),
    (["-tYf", "{a}"], b"tar: unknown letter 'Y'\n"),
    (["ckf", "{new}", "x"], b"tar: 'k' does not go with 'c'\n"),
    (["cOf", "{new}", "x"], b"tar: 'O' does not go with 'c'\n"),
    (["xhf", "{a}"], b"tar: 'h' does not go with 'x'\n"),
    (["tUf", "{a}"], b"tar: 'U' does not go with 't'\n"),
    (["tf", "{a}", "--frobnicate"], b'tar: unknown option "--frobnicate"\n'),
    (["tf", "{a}", "-q"], b'tar: unknown option "-q"\n'),
    (["tf", "{a}", "--use-compress-programX"], b'tar: unknown option "--use-compress-programX"\n'),
    (["tf", "{a}", "--exclude"], b'tar: option "--exclude" needs a value\n'),
    (["xf", "{a}", "-C"], b'tar: option "-C" needs a value\n'),
    (["tf", "{a}", "--strip-components=x"], b'tar: invalid value in "--strip-components=x"\n'),
    (["tf", "{a}", "--threads=0"], b'tar: invalid value in "--threads=0"\n'),
    # Ranged reading of a remote archive: 1 to 16 connections.
    (["tf", "{a}", "--connections=0"], b'tar: invalid value in "--connections=0"\n'),
    (["tf", "{a}", "--connections=17"], b'tar: invalid value in "--connections=17"\n'),
    (["tf", "{a}", "--sort=size"], b'tar: invalid value in "--sort=size"\n'),
    (["cf", "{new}", "--mtime=yesterday", "x"], b'tar: invalid value in "--mtime=yesterday"\n'),
    (["cf", "{new}", "--owner=:1", "x"], b'tar: invalid value in "--owner=:1"\n'),
    (["tf", "{a}", "--help=x"], b'tar: unknown option "--help=x"\n'),
])
def test_refused_letters_and_options(tar, args, message, archive, tmp_path):
    # Nothing is done: the archive named is not even created.
    target = tmp_path / "new.tar"
    r = tar(*[a.format(a=archive, new=target) for a in args], cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (1, b"", message + USAGE)
    assert not target.exists()


@pytest.mark.parametrize("letters", ["-xvf", "vxf", "fxv", "-vxf", "xvfo"])
def test_command_letter_anywhere_and_a_leading_dash(tar, letters, archive, tmp_path):
    r = tar(letters, str(archive), cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, b"f.txt\n", b"")
    assert (tmp_path / "f.txt").read_bytes() == b"hello\n"


@pytest.mark.parametrize("args", [["--help"], ["xf", "a.tar", "--help"], ["--help", "junk"]])
def test_help_on_standard_output(tar, args, tmp_path):
    r = tar(*args, cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert r.out.startswith(b"usage: tar [-]{c|x|t")
    for text in (b"--strip-components", b"--exclude", b"--threads", b"-C, --directory=DIR",
                 b"-O, --to-stdout"):
        assert text in r.out


def test_version_names_the_program_and_what_it_can_do(tar):
    r = tar("--version")
    assert (r.rc, r.err) == (0, b"")
    lines = r.out.decode().splitlines()
    assert re.fullmatch(r"\S+ \d+\.\d+\.\d+", lines[0])
    assert lines[1].startswith("reads: tar, gzip, zlib")
    assert lines[2].startswith("writes: tar")
    assert lines[3].startswith("network: http")


def test_double_dash_ends_the_options(tar, tmp_path):
    (tmp_path / "-weird").write_bytes(b"w")
    r = tar("cf", "a.tar", "--", "-weird", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    r = tar("tf", "a.tar", cwd=tmp_path)
    assert r.out == b"-weird\n"


@pytest.mark.parametrize("args", [["tf"], ["xvf"], ["-t", "-f"], ["--list", "--file"]])
def test_missing_archive_name_prints_usage(tar, args, tmp_path):
    r = tar(*args, cwd=tmp_path)
    assert (r.rc, r.err) == (1, f'tar: option "{args[-1] if args[-1].startswith("-") else "-f"}" '
                                 f'needs a value\n'.encode() + USAGE)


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


def test_operands_of_extract_select_members(tar, archive, tmp_path):
    r = tar("xf", str(archive), "nothing", "f.txt", cwd=tmp_path)
    assert (r.rc, r.err) == (1, b"tar: nothing: Not found in archive\n")
    assert (tmp_path / "f.txt").read_bytes() == b"hello\n"


def test_last_change_dir_wins(tar, archive, tmp_path):
    for d in ("one", "two"):
        (tmp_path / d).mkdir()
    r = tar("xf", str(archive), "-C", "one", "-C", "two", cwd=tmp_path)
    assert r.rc == 0
    assert (tmp_path / "two" / "f.txt").exists()
    assert not (tmp_path / "one" / "f.txt").exists()


def test_change_dir_failure(tar, archive, tmp_path):
    r = tar("xf", str(archive), "-C", "missing", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (1, b"", b"chdir: missing: " + error_text("no such file") + b"\n")


def test_archive_name_is_taken_before_change_dir(tar, tmp_path):
    (tmp_path / "sub").mkdir()
    (tmp_path / "a.tar").write_bytes(entry(b"g", b"x") + end_of_archive())
    r = tar("xf", "a.tar", "-C", "sub", cwd=tmp_path)
    assert r.rc == 0
    assert (tmp_path / "sub" / "g").read_bytes() == b"x"


@pytest.mark.parametrize("args", [["-Csub"], ["--directory=sub"], ["--directory", "sub"]])
def test_change_dir_spellings(tar, archive, tmp_path, args):
    (tmp_path / "sub").mkdir()
    r = tar("xf", str(archive), *args, cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert (tmp_path / "sub" / "f.txt").exists()


@pytest.mark.parametrize("args", [
    ["tzf", "{a}"],
    ["tjf", "{a}"],
    ["tJf", "{a}"],
    ["tIf", "{a}"],
    ["taf", "{a}"],
    ["tf", "{a}", "--use-compress-program", "gzip"],
    ["tf", "{a}", "--zstd"],
    ["tjf", "{a}", "--use-compress-program=bzip2", "f.txt"],
])
def test_compression_letters_do_not_decide_how_an_archive_is_read(tar, args, archive):
    # The archive is plain: the first bytes tell, whatever was asked for.
    r = tar(*[a.format(a=archive) for a in args])
    assert (r.rc, r.out, r.err) == (0, b"f.txt\n", b"")


def test_open_failure(tar, tmp_path):
    r = tar("tf", str(tmp_path / "missing.tar"))
    assert (r.rc, r.out, r.err) == (1, b"", b"open failed: %s: %s\n" % (
        str(tmp_path / "missing.tar").encode(), error_text("no such file")))


@pytest.mark.parametrize("letters", ["tf", "xvf"])
def test_dash_reads_standard_input_and_dot_slash_dash_is_the_file(tar, tmp_path, letters):
    r = tar(letters, "-", cwd=tmp_path, input=entry(b"x", b"stdin") + end_of_archive())
    assert (r.rc, r.out, r.err) == (0, b"x\n", b"")
    (tmp_path / "-").write_bytes(entry(b"y") + end_of_archive())
    r = tar("tf", "./-", cwd=tmp_path)
    assert (r.rc, r.out) == (0, b"y\n")


def test_options_before_the_letter_word(tar, tmp_path):
    (tmp_path / "src").mkdir()
    (tmp_path / "src" / "a").write_bytes(b"a")
    (tmp_path / "src" / "b c").write_bytes(b"b")
    r = tar("--null", "-T", "-", "cf", "out.tar", cwd=tmp_path / "src", input=b"a\0b c\0")
    assert (r.rc, r.err) == (0, b"")
    (tmp_path / "out").mkdir()
    r = tar("-C", "out", "-xvf", "src/out.tar", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, b"a\nb c\n", b"")
    assert (tmp_path / "out" / "b c").read_bytes() == b"b"
