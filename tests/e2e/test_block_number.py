"""-R/--block-number: each listed line, the archive's end and the messages about damaged
headers begin with "block N: ", numbered as GNU tar numbers them (checked against it on the
same archives)."""
import os

import pytest

from conftest import run_tar
from tarblock import end_of_archive, entry, header
from tarenv import on_windows, symlinks_made
from update_peer import gnu


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """A directory with a small file, a 3000-byte file, a symbolic link and a name too long
    for a plain header; archived by GNU tar in the gnu and pax formats."""
    root = tmp_path_factory.mktemp("blocks")
    d = root / "d"
    d.mkdir()
    (d / "a").write_bytes(b"hi\n")
    (d / "b").write_bytes(b"b" * 3000)
    (d / ("n" * 150)).write_bytes(b"z\n")
    if symlinks_made():  # the Windows program makes none under wine
        os.symlink("a", d / "l")
    for fmt in ("gnu", "pax"):
        gnu(f"--format={fmt}", "--sort=name", "-cf", f"{fmt}.tar", "d", cwd=root)
    return root


@pytest.mark.parametrize("fmt", ["gnu", "pax"])
@pytest.mark.parametrize("args", [["-tf"], ["-xf"], ["-xvf"], ["--block-number", "-xvf"]])
def test_read_numbers_match_gnu_tar(tree, tmp_path, fmt, args):
    mine_dir, gnu_dir = tmp_path / "mine", tmp_path / "gnu"
    mine_dir.mkdir()
    gnu_dir.mkdir()
    opts = args if "--block-number" in args else ["-R", *args]
    expected = gnu(*opts, str(tree / f"{fmt}.tar"), cwd=gnu_dir).stdout
    r = run_tar(*opts, str(tree / f"{fmt}.tar"), cwd=mine_dir)
    assert (r.rc, r.err) == (0, b"")
    assert r.out == expected
    assert b"** Block of NULs **" in r.out


@pytest.mark.parametrize("fmt", ["gnu", "pax"])
def test_create_numbers_match_gnu_tar(tree, fmt):
    # The first block of each entry, its extended header's or long-name record's included.
    if fmt == "pax" and on_windows():
        pytest.skip("times without fractions on Windows: fewer extended headers than GNU tar's")
    args = ["-R", f"--format={fmt}", "--sort=name", "-cvf", "/dev/null", "d"]
    expected = gnu(*args, cwd=tree).stdout
    r = run_tar(*args, cwd=tree)
    assert (r.rc, r.err) == (0, b"")
    assert r.out == expected


def test_damaged_header_and_end_of_input(tmp_path):
    archive = bytearray(entry(b"one", b"1" * 600) + entry(b"two", b"2") + entry(b"three"))
    archive[3 * 512 + 148] ^= 0x01  # the checksum of "two"'s header
    (tmp_path / "bad.tar").write_bytes(bytes(archive))  # no zero blocks: ends at the input's end
    r = run_tar("-Rtf", "bad.tar", cwd=tmp_path)
    assert r.rc == 1
    assert r.out == b"block 0: one\nblock 5: three\nblock 6: ** End of File **\n"
    assert r.err == (b"block 4: tar: a header block has a wrong checksum\n"
                     b"block 4: tar: Skipping to next header\n")


def test_selection_and_stdout(tmp_path):
    (tmp_path / "a.tar").write_bytes(entry(b"x", b"x" * 10) + entry(b"y", b"y") +
                                     header(name=b"z") + end_of_archive())
    r = run_tar("-R", "-xOf", "a.tar", "y", cwd=tmp_path)
    assert (r.rc, r.out) == (0, b"y")
    # With -O the data has standard output: the numbers go to standard error.
    assert r.err == b"block 5: ** Block of NULs **\n"
