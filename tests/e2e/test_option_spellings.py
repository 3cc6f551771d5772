"""Every way users spell a command: operations and options as GNU tar and bsdtar take them,
each against the classic letter word it means (the same archive bytes, the same tree, the
same output), and the environment (TAR_OPTIONS, TAPE, no archive named)."""
import fcntl
import os
import pty
import shutil
import signal
import subprocess
import termios
import time

import pytest

from conftest import TAR_BIN
from tarblock import end_of_archive, entry, header
from tarenv import on_windows

USAGE_END = b"Try 'tinytar --help' for more information.\n"


@pytest.fixture
def tree(tmp_path):
    """src/ with a file, a subdirectory and an object file below it."""
    src = tmp_path / "src"
    (src / "doc").mkdir(parents=True)
    (src / "a.txt").write_bytes(b"alpha\n")
    (src / "doc" / "x.o").write_bytes(b"object\n")
    (src / "doc" / "readme").write_bytes(b"read me\n")
    for path in [src / "a.txt", src / "doc" / "x.o", src / "doc" / "readme", src / "doc", src]:
        os.utime(path, (1_000_000_000, 1_000_000_000))
    return tmp_path


def names(listing):
    return listing.decode().splitlines()


# Create: each spelling writes the bytes that "cf a.tar --sort=name src" writes.
@pytest.mark.parametrize("args", [
    ["--create", "--file=a.tar", "--sort=name", "src"],
    ["--create", "--file", "a.tar", "--sort=name", "src"],
    ["-c", "-f", "a.tar", "--sort=name", "src"],
    ["-cf", "a.tar", "--sort=name", "src"],
    ["-cfa.tar", "--sort=name", "src"],
    ["-f", "a.tar", "-c", "--sort=name", "src"],
    ["--sort=name", "-c", "src", "-f", "a.tar"],       # options after the operands
    ["--sort=name", "cf", "a.tar", "src"],             # options before the letter word
    ["--cre", "--file=a.tar", "--so=name", "src"],     # prefixes
    ["cbf", "20", "a.tar", "--sort=name", "src"],      # values of letters in their order
    ["-c", "--blocking-factor=20", "-fa.tar", "--sort=name", "src"],
    ["-c", "--record-size=10240", "-fa.tar", "--sort=name", "src"],
    ["-c", "--verbatim-files-from", "--no-null", "-fa.tar", "--sort=name", "src"],
])
def test_create_spellings_write_the_same_bytes(tar, tree, args):
    r = tar("cf", "want.tar", "--sort=name", "src", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    r = tar(*args, cwd=tree)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert (tree / "a.tar").read_bytes() == (tree / "want.tar").read_bytes()


@pytest.mark.parametrize("args,letters", [
    (["--create", "--gzip", "--file=a.tar.gz", "src"], ["czf", "a.tar.gz", "src"]),
    (["--create", "--gunzip", "-f", "a.tar.gz", "src"], ["czf", "a.tar.gz", "src"]),
    (["-c", "--ungzip", "-f", "a.tar.gz", "src"], ["czf", "a.tar.gz", "src"]),
    (["-cjf", "a.tar.bz2", "src"], ["cjf", "a.tar.bz2", "src"]),
    (["--create", "--xz", "--file", "a.tar.xz", "src"], ["cJf", "a.tar.xz", "src"]),
    (["-c", "--auto-compress", "-f", "a.tar.xz", "src"], ["caf", "a.tar.xz", "src"]),
    (["-caf", "a.tar.gz", "-z", "src"], ["czf", "a.tar.gz", "src"]),  # the same twice is one
    (["-c", "--dereference", "-f", "a.tar", "src"], ["chf", "a.tar", "src"]),
    (["-c", "-v", "-v", "-f", "a.tar", "src"], ["cvvf", "a.tar", "src"]),
    (["--create", "--verbose", "--file=a.tar", "src"], ["cvf", "a.tar", "src"]),
])
def test_create_spellings_against_their_letters(tar, tree, args, letters):
    want = tar(*letters, "--sort=name", cwd=tree)
    name = letters[1]
    expected = (tree / name).read_bytes()
    (tree / name).unlink()
    r = tar(*args, "--sort=name", cwd=tree)
    assert (r.rc, r.out, r.err) == (want.rc, want.out, want.err)
    assert (tree / name).read_bytes() == expected


@pytest.fixture
def archive(tree):
    r = subprocess.run([TAR_BIN, "cf", "a.tar", "--sort=name", "src"], cwd=tree,
                       capture_output=True)
    assert r.returncode == 0
    return tree / "a.tar"


# Read modes: each spelling gives the output and the tree of its letter word.
@pytest.mark.parametrize("args,letters", [
    (["--list", "--file=a.tar"], ["tf", "a.tar"]),
    (["--list", "--file", "a.tar"], ["tf", "a.tar"]),
    (["-t", "-v", "-f", "a.tar"], ["tvf", "a.tar"]),
    (["-tvfa.tar"], ["tvf", "a.tar"]),
    (["--list", "--verbose", "-f", "a.tar", "--full-time"], ["tvf", "a.tar"]),
    (["-tf", "a.tar", "--wildcards", "src/doc/*"], ["tf", "a.tar", "src/doc/*"]),
    (["-tf", "a.tar", "--same-order", "--preserve-order", "-B"], ["tf", "a.tar"]),
    (["-tf", "a.tar", "--blocking-factor", "1"], ["tf", "a.tar"]),
    (["--extract", "--file=a.tar", "-C", "out"], ["xf", "a.tar", "-C", "out"]),
    (["--get", "-f", "a.tar", "--directory=out"], ["xf", "a.tar", "-C", "out"]),
    (["-x", "-v", "-f", "a.tar", "-Cout"], ["xvf", "a.tar", "-C", "out"]),
    (["-xv", "--file=a.tar", "--dir", "out", "src/a.txt"], ["xvf", "a.tar", "-C", "out",
                                                             "src/a.txt"]),
    (["-x", "-f", "a.tar", "-C", "out", "--strip=1"], ["xf", "a.tar", "-C", "out",
                                                     "--strip-components=1"]),
    (["-x", "-f", "a.tar", "-C", "out", "--exclude", "*.o"], ["xf", "a.tar", "-C", "out",
                                                            "--exclude=*.o"]),
    (["-x", "--to-stdout", "-f", "a.tar", "src/a.txt"], ["xOf", "a.tar", "src/a.txt"]),
    (["-x", "--keep-old-files", "--touch", "--same-permissions", "--unlink-first",
      "-f", "a.tar", "-C", "out"], ["xkmpUf", "a.tar", "-C", "out"]),
    (["-x", "--no-same-permissions", "-f", "a.tar", "-C", "out"], ["xf", "a.tar", "-C", "out"]),
])
def test_read_spellings_against_their_letters(tar, archive, args, letters):
    tree = archive.parent
    outputs = []
    for line in (letters, args):
        out = tree / "out"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        r = tar(*line, cwd=tree)
        made = sorted(str(p.relative_to(out)) for p in out.rglob("*"))
        outputs.append((r.rc, r.out, r.err, made))
    assert outputs[1] == outputs[0]
    assert outputs[0][0] == 0


def test_tar_options_go_before_the_command_line(tar, archive):
    env = {"TAR_OPTIONS": "--exclude='doc/*' -v \"--exclude=a b\""}
    r = tar("-tf", "a.tar", cwd=archive.parent, env=env)
    want = tar("tvf", "a.tar", "--exclude=doc/*", cwd=archive.parent)
    assert (r.rc, r.out, r.err) == (0, want.out, b"")
    assert b"x.o" not in r.out and b"readme" not in r.out


def test_tar_options_with_an_open_quote_are_refused(tar, archive):
    r = tar("-tf", "a.tar", cwd=archive.parent, env={"TAR_OPTIONS": "--exclude='x"})
    assert (r.rc, r.out, r.err) == (1, b"", b"tar: TAR_OPTIONS: a quote is not closed\n")


def test_without_f_the_archive_is_standard_input_and_output(tar, tree):
    r = tar("-c", "src", "--sort=name", cwd=tree)
    want = tar("cf", "-", "src", "--sort=name", cwd=tree)
    assert (r.rc, r.err) == (0, b"") and r.out == want.out
    listed = tar("t", input=r.out)
    assert (listed.rc, names(listed.out)) == (0, ["src/", "src/a.txt", "src/doc/",
                                                 "src/doc/readme", "src/doc/x.o"])
    listed = tar("--list", "--verbose", input=r.out)
    assert (listed.rc, listed.err) == (0, b"") and listed.out.startswith(b"drwx")


def test_tape_names_the_archive_without_f(tar, tree):
    r = tar("-c", "src", cwd=tree, env={"TAPE": "tape.tar"})
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    listed = tar("-t", cwd=tree, env={"TAPE": "tape.tar"})
    assert (listed.rc, listed.out.splitlines()[0]) == (0, b"src/")


@pytest.mark.parametrize("args,message", [
    (["-c", "src"], b"tar: refusing to write archive contents to terminal (missing -f option?)\n"),
])
def test_a_terminal_is_refused_as_the_archive(tree, args, message):
    leader, follower = pty.openpty()
    try:
        proc = subprocess.run([TAR_BIN, *args], cwd=tree, stdout=follower,
                              stderr=subprocess.PIPE, timeout=60)
    finally:
        os.close(follower)
        os.close(leader)
    assert (proc.returncode, proc.stderr) == (1, message)


@pytest.mark.parametrize("args,message", [
    # Two operations, two compressions: named as given (GNU tar refuses both too).
    (["-c", "-x", "-f", "a.tar"], b'tar: two operations given: "-c" and "-x"\n'),
    (["czjf", "a.tar", "src"], b'tar: two compressions given: "z" and "j"\n'),
    (["-c", "--gzip", "--bzip2", "-f", "a.tar", "src"],
     b'tar: two compressions given: "--gzip" and "--bzip2"\n'),
    (["-c", "-z", "-I", "zstd -19", "-f", "a.tar", "src"],
     b'tar: two compressions given: "-z" and "-I"\n'),
    (["czaf", "a.tar.xz", "src"], b'tar: "z" is not the compression that "a.tar.xz" calls for\n'),
    # Options that mean nothing for the operation (GNU tar takes these and does nothing).
    (["t", "--sort=name", "-f", "a.tar"], b"tar: \"--sort=name\" does not go with 't'\n"),
    (["c", "--strip-components=1", "-f", "a.tar", "src"],
     b"tar: \"--strip-components=1\" does not go with 'c'\n"),
    (["-c", "--level=9", "-f", "a.tar", "src"], b'tar: "--level" without a compression\n'),
    (["-c", "-k", "-f", "a.tar", "src"], b"tar: 'k' does not go with 'c'\n"),
    (["-t", "--to-stdout", "-f", "a.tar"], b"tar: \"--to-stdout\" does not go with 't'\n"),
    # Prefixes that name several options, and names no option has.
    (["-t", "--no-w", "-f", "a.tar"],
     b"tar: option \"--no-w\" is ambiguous; possibilities: '--no-wildcards' "
     b"'--no-wildcards-match-slash'\n"),
    (["-t", "--excl=x", "-f", "a.tar"],     # as in GNU tar: several options begin so
     b"tar: option \"--excl=x\" is ambiguous; possibilities: '--exclude' "),
    (["-t", "--frobnicate", "-f", "a.tar"], b'tar: unknown option "--frobnicate"\n'),
    (["-tqf", "a.tar"], b"tar: unknown letter 'q'\n"),
    (["-t", "--verbose=2", "-f", "a.tar"], b'tar: unknown option "--verbose=2"\n'),
    (["-t", "--quoting-style=fancy", "-f", "a.tar"],
     b'tar: invalid value in "--quoting-style=fancy"\n'),
    (["-c", "--record-size=1000", "-f", "a.tar", "src"],
     b'tar: invalid value in "--record-size=1000"\n'),
    (["-t", "-f"], b'tar: option "-f" needs a value\n'),
])
def test_refused_command_lines(tar, tree, args, message):
    (tree / "a.tar").write_bytes(entry(b"f") + end_of_archive())
    before = (tree / "a.tar").read_bytes()
    r = tar(*args, cwd=tree)
    assert (r.rc, r.out) == (1, b"")
    assert r.err.startswith(message) and r.err.endswith(USAGE_END)
    assert (tree / "a.tar").read_bytes() == before


def test_help_lists_every_long_option_on_a_line_of_its_own(tar):
    r = tar("--help")
    assert (r.rc, r.err) == (0, b"")
    usage = tar("--usage")
    assert (usage.rc, usage.err) == (0, b"")
    for option in (b"--create", b"--extract", b"--list", b"--file", b"--wildcards",
                   b"--anchored", b"--ignore-case", b"--occurrence", b"--blocking-factor",
                   b"--ignore-zeros", b"--quoting-style", b"--totals", b"--utc",
                   b"--numeric-owner", b"--show-defaults"):
        assert option in r.out and option in usage.out
    assert b"after the archive" not in r.out
    r = tar("--show-defaults")
    assert (r.rc, r.out) == (0, b"-f- -b20 --quoting-style=escape\n")
    assert tar("--hel").out == tar("--help").out


# Member operands and --exclude: the matching options, in order, as GNU tar applies them.
@pytest.mark.parametrize("args,listed", [
    (["--exclude=doc/*"], ["src", "src/a.txt", "src/doc"]),          # unanchored
    (["--anchored", "--exclude=doc/*"], ["src", "src/a.txt", "src/doc", "src/doc/readme",
                                         "src/doc/x.o"]),
    (["--exclude=*.O"], ["src", "src/a.txt", "src/doc", "src/doc/readme", "src/doc/x.o"]),
    (["--ignore-case", "--exclude=*.O"], ["src", "src/a.txt", "src/doc", "src/doc/readme"]),
    (["--exclude=*.O", "--ignore-case"], ["src", "src/a.txt", "src/doc", "src/doc/readme",
                                          "src/doc/x.o"]),               # only what follows
    (["--no-wildcards-match-slash", "--exclude=src*.o"], ["src", "src/a.txt", "src/doc",
                                                          "src/doc/readme", "src/doc/x.o"]),
    (["--wildcards", "src/doc/r*"], ["src/doc/readme"]),
    (["--no-wildcards", "src/doc/r*"], None),                            # a plain name
    (["--no-anchored", "readme"], ["src/doc/readme"]),
    (["--ignore-case", "SRC/A.TXT"], ["src/a.txt"]),
])
def test_matching_options_in_order(tar, archive, args, listed):
    r = tar("-tf", "a.tar", *args, cwd=archive.parent)
    if listed is None:
        assert r.rc == 1 and r.err.endswith(b": Not found in archive\n")
        return
    # Directories are listed with their '/', as GNU tar lists them.
    assert (r.rc, [n.rstrip("/") for n in names(r.out)], r.err) == (0, listed, b"")
    gnu = subprocess.run(["tar", "-tf", "a.tar", *args], cwd=archive.parent,
                         capture_output=True)
    assert [n.rstrip("/") for n in names(gnu.stdout)] == listed


@pytest.mark.parametrize("null", [False, True])
def test_member_lists_in_extract_and_list(tar, archive, null):
    tree = archive.parent
    sep = b"\0" if null else b"\n"
    (tree / "list").write_bytes(sep.join([b"src/a.txt", b"src/doc/x.o"]) + sep)
    extra = ["--null"] if null else []
    r = tar("-tf", "a.tar", *extra, "-T", "list", cwd=tree)
    assert (r.rc, names(r.out), r.err) == (0, ["src/a.txt", "src/doc/x.o"], b"")
    (tree / "out").mkdir()
    r = tar("-xf", "a.tar", *extra, "--files-from=list", "-C", "out", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    made = sorted(str(p.relative_to(tree / "out")) for p in (tree / "out").rglob("*"))
    assert made == ["src", "src/a.txt", "src/doc", "src/doc/x.o"]


def test_occurrence_takes_the_nth_copy(tar, tmp_path):
    data = (entry(b"f", b"first\n") + entry(b"g", b"g\n") + entry(b"f", b"second\n")
            + end_of_archive())
    (tmp_path / "a.tar").write_bytes(data)
    for args, want in [(["--occurrence=2"], b"second\n"), (["--occurrence"], b"first\n"),
                       ([], b"first\nsecond\n")]:
        r = tar("-xOf", "a.tar", *args, "f", cwd=tmp_path)
        assert (r.rc, r.out, r.err) == (0, want, b"")


def test_ignore_zeros_reads_concatenated_archives(tar, tmp_path):
    one = entry(b"one", b"1") + end_of_archive()
    two = entry(b"two", b"2") + end_of_archive()
    (tmp_path / "both.tar").write_bytes(one + two)
    r = tar("-tf", "both.tar", cwd=tmp_path)
    assert (r.rc, r.out) == (0, b"one\n")
    for spelling in (["-itf", "both.tar"], ["-t", "--ignore-zeros", "-f", "both.tar"]):
        r = tar(*spelling, cwd=tmp_path)
        assert (r.rc, r.out, r.err) == (0, b"one\ntwo\n", b"")


@pytest.mark.parametrize("factor", [1, 20, 64])
def test_blocking_factor_sets_the_record(tar, tree, factor):
    r = tar("-c", "-b", str(factor), "-f", "a.tar", "src", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    size = (tree / "a.tar").stat().st_size
    assert size % (factor * 512) == 0
    gnu = subprocess.run(["tar", "-tf", "a.tar"], cwd=tree, capture_output=True)
    assert gnu.returncode == 0 and b"src/doc/x.o" in gnu.stdout


def test_totals_on_standard_error(tar, tree):
    r = tar("-c", "--totals", "-f", "a.tar", "src", cwd=tree)
    assert r.rc == 0 and r.err.startswith(b"Total bytes written: 10240 (10KiB, ")
    r = tar("-t", "--totals", "-f", "a.tar", cwd=tree)
    assert r.rc == 0 and r.err.startswith(b"Total bytes read: 10240 (10KiB, ")


def total_read(err):
    line = [x for x in err.splitlines() if x.startswith(b"Total bytes read: ")]
    assert len(line) == 1, err
    return int(line[0].split()[3])


# What GNU tar counts in read modes: the tar stream's bytes (decoded) in whole records.
@pytest.mark.parametrize("write", [["-czf", "a.tgz"], ["-cJf", "a.txz"], ["-cf", "a.tar"]])
@pytest.mark.parametrize("read", [["-t"], ["-x"], ["-t", "--occurrence", "src/a.txt"]])
def test_totals_of_read_modes_count_as_gnu_tar(tar, tree, write, read):
    (tree / "src" / "big").write_bytes(os.urandom(100000))
    subprocess.run(["tar", *write, "src"], cwd=tree, check=True)
    (tree / "out").mkdir()
    args = [read[0], "--totals", "-f", f"../{write[1]}", *read[1:]]
    r = tar(*args, cwd=tree / "out")
    gnu = subprocess.run(["tar", *args], cwd=tree / "out", capture_output=True)
    assert r.rc == 0 and gnu.returncode == 0
    assert total_read(r.err) == total_read(gnu.stderr)


# Names as a terminal and a script can take them (GNU tar writes the same escapes).
NASTY = [b"esc\x1b[31mred", b"cr\rhere", b"line\nfeed", b"back\\slash", b"bell\x07"]


def test_listing_escapes_what_a_terminal_would_act_on(tar, tmp_path):
    data = b"".join(entry(n, b"x") for n in NASTY) + end_of_archive()
    (tmp_path / "a.tar").write_bytes(data)
    want = b"esc\\033[31mred\ncr\\rhere\nline\\nfeed\nback\\\\slash\nbell\\a\n"
    r = tar("tf", "a.tar", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, want, b"")
    gnu = subprocess.run(["tar", "tf", "a.tar"], cwd=tmp_path, capture_output=True)
    assert gnu.stdout == want
    r = tar("tf", "a.tar", "--quoting-style=literal", cwd=tmp_path)
    assert r.out == b"\n".join(NASTY) + b"\n"
    r = tar("tf", "a.tar", "--quoting-style=c", cwd=tmp_path)
    assert r.out.splitlines()[0] == b'"esc\\033[31mred"'
    r = tar("xvf", "a.tar", cwd=tmp_path / ".")
    assert r.out == want
    r = tar("tf", "a.tar", "nothing\x1b", cwd=tmp_path)
    assert r.err == b"tar: nothing\\033: Not found in archive\n"


def test_long_listing_ids_and_times(tar, tmp_path):
    block = header(name=b"f", uid=1001, gid=1002, mtime=86400 * 365)
    block = block[:265] + b"runner".ljust(32, b"\0") + block[297:]
    (tmp_path / "a.tar").write_bytes(_with_checksum(block) + end_of_archive())
    r = tar("tvf", "a.tar", "--utc", cwd=tmp_path, env={"TZ": "America/New_York"})
    assert r.out == b"-rw-r--r-- runner/1002     0 1971-01-01 00:00:00 f\n"
    r = tar("tvf", "a.tar", "--numeric-owner", cwd=tmp_path)
    assert r.out.split()[1] == b"1001/1002"


def _with_checksum(block):
    block = block[:148] + b" " * 8 + block[156:]
    return block[:148] + b"%06o\0 " % sum(block) + block[156:]


@pytest.mark.posix_only("a shell")
def test_compress_program_that_fails_part_way_leaves_no_archive(tar, tree):
    (tree / "src" / "big").write_bytes(os.urandom(300000))
    r = tar("-c", "-I", "sh -c 'head -c 100 >/dev/null; exit 3'", "-f", "a.tar.x", "src",
            cwd=tree)
    assert (r.rc, r.err) == (1, b"tar: sh: exited with status 3\n")
    assert not (tree / "a.tar.x").exists()


# -I PROG: a program runs where it is no built-in name alone.
@pytest.mark.posix_only("the zstd program of this machine is a Linux one")
def test_compress_program_runs_in_create_and_read(tar, tree):
    if shutil.which("zstd") is None:
        pytest.skip("zstd is not installed")
    r = tar("-c", "-I", "zstd -19", "-f", "a.tar.zst", "src", cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    assert (tree / "a.tar.zst").read_bytes().startswith(b"\x28\xb5\x2f\xfd")
    gnu = subprocess.run(["tar", "-tf", "a.tar.zst"], cwd=tree, capture_output=True)
    assert b"src/doc/x.o" in gnu.stdout
    r = tar("-t", "--use-compress-program=zstd -q", "-f", "a.tar.zst", cwd=tree)
    assert (r.rc, r.err) == (0, b"") and b"src/doc/x.o" in r.out


@pytest.mark.parametrize("program,message", [
    ("no-such-program", b"tar: no-such-program: cannot run: No such file or directory\n"),
    ("false", b"tar: false: exited with status 1\n"),
    ("cmd /c exit 3", b"tar: cmd: exited with status 3\n"),
])
def test_compress_program_failures_end_the_run(tar, tree, program, message):
    # A program of the platform under test: Windows has cmd, Linux false.
    if (program == "false" and on_windows()) or (program.startswith("cmd") and not on_windows()):
        pytest.skip("not a program of this platform")
    r = tar("-c", "-I", program, "-f", "a.tar.x", "src", cwd=tree)
    assert (r.rc, r.err) == (1, message)
    # What a failed program wrote is no archive: no file is left, not even an empty one.
    assert not (tree / "a.tar.x").exists()
    (tree / "b.tar").write_bytes(entry(b"f") + end_of_archive())
    r = tar("-t", "-I", program, "-f", "b.tar", cwd=tree)
    assert (r.rc, r.err) == (1, message)


@pytest.mark.posix_only("the signal of a broken pipe")
def test_a_listing_nobody_reads_ends_the_run_by_the_broken_pipe(tmp_path):
    # As `tinytar tvf big.tar | head -1`: the rest of the archive is not read.
    data = b"".join(entry(b"dir/a-longer-name-%06d" % i) for i in range(20000)) + end_of_archive()
    (tmp_path / "big.tar").write_bytes(data)
    proc = subprocess.Popen([TAR_BIN, "tvf", "big.tar"], cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    first = proc.stdout.readline()
    proc.stdout.close()
    err = proc.stderr.read()
    assert proc.wait(timeout=60) == -13
    assert first.endswith(b"dir/a-longer-name-000000\n") and err == b""


@pytest.mark.parametrize("archive_name,option", [
    ("pkg-1.0.tar.gz", "--one-top-level"),   # the name without its suffixes
    ("pkg-1.0.tgz", "--one-top-level"),
    ("any.tar", "--one-top-level=x/y"),      # the directory named
])
def test_one_top_level_as_gnu_tar_makes_it(tar, tmp_path, archive_name, option):
    src = tmp_path / "src"
    (src / "pkg-1.0" / "sub").mkdir(parents=True)
    (src / "pkg-1.0" / "sub" / "f").write_bytes(b"a")
    (src / "top.txt").write_bytes(b"b")
    r = subprocess.run(["tar", "czf", str(tmp_path / archive_name), "pkg-1.0", "top.txt"],
                       cwd=src, check=True)
    trees = []
    for program, folder in ((TAR_BIN, "ours"), ("tar", "gnu")):
        out = tmp_path / folder
        out.mkdir()
        r = subprocess.run([program, "-xf", str(tmp_path / archive_name), "-C", str(out), option],
                           capture_output=True)
        assert (r.returncode, r.stderr) == (0, b"")
        trees.append(sorted(str(p.relative_to(out)) for p in out.rglob("*")))
    assert trees[0] == trees[1]
    assert any(name.endswith("sub/f") for name in trees[0])


def test_one_top_level_needs_a_name(tar, tmp_path):
    r = tar("-x", "--one-top-level", input=entry(b"f") + end_of_archive())
    assert (r.rc, r.err) == (1, b"tar: -: no top-level directory name to take from it\n")


def test_to_command_pipes_each_file_with_gnu_tars_variables(tar, archive):
    # The same lines as GNU tar's for the same command and archive.
    script = 'echo "$TAR_FILENAME $TAR_SIZE $TAR_MODE $TAR_FILETYPE $TAR_ARCHIVE"; cat'
    r = tar("-xvf", "a.tar", f"--to-command={script}", cwd=archive.parent)
    gnu = subprocess.run(["tar", "-xvf", "a.tar", f"--to-command={script}"], cwd=archive.parent,
                         capture_output=True)
    assert (r.rc, r.err) == (0, b"")
    assert r.out == gnu.stdout
    assert b"src/a.txt 6 0644 f a.tar\nalpha\n" in r.out
    assert sorted(os.listdir(archive.parent)) == ["a.tar", "src"]  # nothing made


def test_to_command_that_fails_makes_the_status_1(tar, archive):
    r = tar("-xf", "a.tar", "--to-command=exit 3", "src/a.txt", cwd=archive.parent)
    assert (r.rc, r.out, r.err) == (1, b"", b"tar: exit 3: exited with status 3\n")


@pytest.mark.parametrize("args", [["-cvf", "a.tar", "src"], ["-tvf", "want.tar"]])
def test_index_file_takes_the_verbose_listing(tar, tree, args):
    r = tar("cf", "want.tar", "src", cwd=tree)
    plain = tar(*args, cwd=tree)
    r = tar(*args, "--index-file=index", cwd=tree)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert (tree / "index").read_bytes() == plain.out + plain.err


@pytest.fixture
def many(tmp_path):
    data = b"".join(entry(b"f%05d" % i) for i in range(2000)) + end_of_archive()
    (tmp_path / "many.tar").write_bytes(data)
    return tmp_path


@pytest.mark.parametrize("args", [
    ["--checkpoint=50"],
    ["--checkpoint=40", "--checkpoint-action=echo=%s at %u"],
    ["--checkpoint=30", "--checkpoint-action=dot", "--checkpoint-action=echo"],
])
def test_checkpoints_as_gnu_tar_says_them(tar, many, args):
    r = tar("-tf", "many.tar", *args, cwd=many)
    gnu = subprocess.run(["tar", "-tf", "many.tar", *args], cwd=many, capture_output=True)
    # The dots go into the listing, as GNU tar writes them (here a little earlier: the
    # checkpoint comes as the archive is read ahead, not as the listing reaches its record).
    assert (r.rc, r.err) == (0, gnu.stderr) and r.err
    assert r.out.replace(b".", b"") == gnu.stdout.replace(b".", b"")
    assert r.out.count(b".") == gnu.stdout.count(b".")


@pytest.mark.parametrize("archive_to,dots_on", [("/dev/null", "out"), ("-", "err")])
def test_checkpoint_dots_go_where_the_listing_goes(tar, tree, archive_to, dots_on):
    args = ["-cf", archive_to, "--checkpoint=1", "--checkpoint-action=dot", "src"]
    r = tar(*args, cwd=tree)
    gnu = subprocess.run(["tar", *args], cwd=tree, capture_output=True)
    mine = r.out if dots_on == "out" else r.err
    assert r.rc == 0 and mine == getattr(gnu, "std" + dots_on) and mine.startswith(b".")
    assert set(mine) == {ord(".")}


def test_checkpoint_exec_and_refused_actions(tar, many):
    r = tar("-tf", "many.tar", "--checkpoint=20",
            "--checkpoint-action=exec=echo $TAR_CHECKPOINT >> seen", cwd=many)
    assert r.rc == 0
    assert (many / "seen").read_bytes() == b"20\n40\n60\n80\n100\n"
    r = tar("-tf", "many.tar", "--checkpoint=50", "--checkpoint-action=totals", cwd=many)
    assert r.rc == 0 and r.err.count(b"Total bytes read: ") == 2
    r = tar("-tf", "many.tar", "--checkpoint-action=wait=SIGFOO", cwd=many)
    assert r.rc == 1 and r.err.startswith(b'tar: invalid value in "--checkpoint-action=wait')
    r = tar("-tf", "many.tar", "--checkpoint-action=beep", cwd=many)
    assert r.rc == 1 and r.err.startswith(b'tar: invalid value in "--checkpoint-action=beep"')


@pytest.mark.posix_only("signals")
def test_checkpoint_waits_for_its_signal(many):
    # Each checkpoint waits until SIGUSR1 comes; the run ends once enough have come.
    proc = subprocess.Popen([TAR_BIN, "-tf", "many.tar", "--checkpoint=100",
                             "--checkpoint-action=echo", "--checkpoint-action=wait=USR1"],
                            cwd=many, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(0.3)
    assert proc.poll() is None  # waiting at its first checkpoint
    deadline = time.monotonic() + 30
    while proc.poll() is None and time.monotonic() < deadline:
        proc.send_signal(signal.SIGUSR1)
        time.sleep(0.02)
    out, err = proc.communicate(timeout=30)
    assert proc.returncode == 0
    assert out.count(b"\n") == 2000
    assert err.startswith(b"tar: Read checkpoint 100\n")


@pytest.mark.posix_only("terminals")
def test_ttyout_and_bell_go_to_the_terminal(many):
    # The run's controlling terminal is a pseudo-terminal; its standard error is a pipe.
    master, slave = pty.openpty()

    def take_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen([TAR_BIN, "-tf", "many.tar", "--checkpoint=50",
                             "--checkpoint-action=ttyout=at %u%s\n", "--checkpoint-action=bell"],
                            cwd=many, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, preexec_fn=take_terminal, pass_fds=[slave])
    err = proc.stderr.read()
    assert proc.wait(timeout=30) == 0
    os.close(slave)
    seen = b""
    while len(seen) < len(b"at 50read\r\n\aat 100read\r\n\a"):
        seen += os.read(master, 4096)
    os.close(master)
    assert err == b""
    assert seen.startswith(b"at 50read\r\n\aat 100read\r\n\a")


@pytest.mark.posix_only("signals")
def test_totals_on_a_signal(tar, many):
    # Each checkpoint's command sends the signal to the run: its totals follow, then the end's.
    r = tar("-tf", "many.tar", "--totals=SIGUSR1", "--checkpoint=40",
            "--checkpoint-action=exec=kill -USR1 $PPID", cwd=many)
    assert r.rc == 0 and r.err.count(b"Total bytes read: ") >= 2
    r = tar("-tf", "many.tar", "--totals=SIGKILL", cwd=many)
    assert r.rc == 1 and r.err.startswith(b'tar: invalid value in "--totals=SIGKILL"')
