"""lz4, lzip, lzma and compress (.Z) in and out: what we write is read by each format's own
tool and by the peers, what they write we read (a file and standard input); members one
after another; cut and damaged streams; the suffixes `a` knows and those it refuses; inputs
that are no tar named by what they are."""
import gzip
import os
import shutil
import subprocess

import pytest

from tarenv import symlinks_made

FORMATS = {
    # name: (our option, magic, the tool's compress and decompress commands, bsdtar's option,
    #        GNU tar's option or None where it cannot read the format)
    "lz4": ("--lz4", b"\x04\x22\x4d\x18", ["lz4", "-q", "-c"], ["lz4", "-q", "-dc"], "--lz4",
            None),
    "lzip": ("--lzip", b"LZIP\x01", ["lzip", "-c"], ["lzip", "-dc"], "--lzip", "--lzip"),
    "lzma": ("--lzma", b"\x5d\x00\x00", ["xz", "--format=lzma", "-c"],
             ["xz", "--format=lzma", "-dc"], "--lzma", "--lzma"),
}
READ_ONLY = {"compress": (["compress", "-c"], "-Z", "-Z")}


def needs(tool):
    if shutil.which(tool) is None:
        pytest.skip(f"{tool} is not installed")


@pytest.fixture
def tree(tmp_path):
    src = tmp_path / "src"
    (src / "sub").mkdir(parents=True)
    for i in range(30):
        (src / f"text{i}.txt").write_text("line %d of a text that compresses\n" % i * 150)
    (src / "sub" / "random.bin").write_bytes(os.urandom(200000))
    (src / "empty").write_bytes(b"")
    if symlinks_made():
        os.symlink("text1.txt", src / "link")
    return src


def names_of(listing):
    return sorted(n.rstrip("/") for n in listing.decode().splitlines())


def plain_archive(tar, tmp_path):
    path = tmp_path / "plain.tar"
    r = tar("cf", str(path), "--mtime=@0", "--sort=name", "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    return path.read_bytes()


def same_tree(out, tree):
    assert (out / "src" / "text7.txt").read_bytes() == (tree / "text7.txt").read_bytes()
    assert (out / "src" / "sub" / "random.bin").read_bytes() == \
        (tree / "sub" / "random.bin").read_bytes()
    if symlinks_made():
        assert os.readlink(out / "src" / "link") == "text1.txt"


@pytest.mark.parametrize("fmt", FORMATS)
def test_what_we_write_its_tool_and_the_peers_read(tar, tmp_path, tree, fmt):
    option, magic, _, decompress, _, gnu_option = FORMATS[fmt]
    path = tmp_path / "a.tar.x"
    r = tar("cf", str(path), option, "--mtime=@0", "--sort=name", "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    data = path.read_bytes()
    assert data.startswith(magic)
    needs(decompress[0])
    # The tool gives back the very archive we write plain.
    back = subprocess.run(decompress, input=data, capture_output=True, check=True).stdout
    assert back == plain_archive(tar, tmp_path)
    ours = names_of(tar("tf", str(path)).out)
    assert "src/sub/random.bin" in ours
    needs("bsdtar")
    bsd = subprocess.run(["bsdtar", "-tf", str(path)], capture_output=True, check=True)
    assert names_of(bsd.stdout) == ours
    if gnu_option is not None:
        out = tmp_path / "gnu-out"
        out.mkdir()
        # GNU tar knows lzma by the name's suffix or the option, not by its first bytes.
        subprocess.run(["tar", gnu_option, "-xf", str(path), "-C", str(out)], check=True)
        same_tree(out, tree)


@pytest.mark.parametrize("writer", ["tool", "bsdtar", "gnu"])
@pytest.mark.parametrize("fmt", [*FORMATS, *READ_ONLY])
def test_what_others_write_we_read_from_a_file_and_standard_input(tar, tmp_path, tree, fmt,
                                                                 writer):
    path = tmp_path / "peer.tar.x"
    if fmt in FORMATS:
        _, _, compress, _, bsd_option, gnu_option = FORMATS[fmt]
    else:
        compress, bsd_option, gnu_option = READ_ONLY[fmt]
    if writer == "tool":
        needs(compress[0])
        made = subprocess.run(compress, input=plain_archive(tar, tmp_path), capture_output=True)
        assert made.returncode in (0, 2)  # compress: 2 where the output is no smaller
        path.write_bytes(made.stdout)
    elif writer == "bsdtar":
        needs("bsdtar")
        subprocess.run(["bsdtar", bsd_option, "-cf", str(path), "src"], cwd=tmp_path, check=True)
    else:
        if gnu_option is None:
            pytest.skip(f"GNU tar does not write {fmt}")
        needs(compress[0])
        subprocess.run(["tar", gnu_option, "-cf", str(path), "src"], cwd=tmp_path, check=True)
    for how in ("file", "stdin"):
        out = tmp_path / f"out-{how}"
        out.mkdir()
        if how == "file":
            r = tar("xf", str(path), cwd=out)
        else:
            r = tar("xf", "-", cwd=out, input=path.read_bytes())
        assert (r.rc, r.err) == (0, b"")
        same_tree(out, tree)


@pytest.mark.parametrize("bits", [10, 12, 16])
def test_compress_codes_of_every_width_and_table_clears(tar, tmp_path, bits):
    # Text, then random bytes (the ratio falls and compress clears its table), then text
    # again: codes widen, the table fills, clears and fills again. (compress -b9 writes what
    # no reader, compress -d included, reads back.)
    needs("compress")
    src = tmp_path / "src"
    src.mkdir()
    text = b"".join(b"%d: the same words again and again\n" % i for i in range(60000))
    (src / "mixed").write_bytes(text + os.urandom(1 << 20) + text)
    data = plain_archive(tar, tmp_path)
    path = tmp_path / "a.tar.Z"
    path.write_bytes(subprocess.run(["compress", f"-b{bits}", "-c"], input=data,
                                    capture_output=True, check=True).stdout)
    r = tar("xf", str(path), cwd=tmp_path / "src")
    assert (r.rc, r.err) == (0, b"")
    assert (src / "src" / "mixed").read_bytes() == (src / "mixed").read_bytes()


@pytest.mark.parametrize("fmt", ["lz4", "lzip"])
def test_members_one_after_another(tar, tmp_path, tree, fmt):
    compress = FORMATS[fmt][2]
    needs(compress[0])
    data = plain_archive(tar, tmp_path)
    half = len(data) // 2
    parts = [subprocess.run(compress, input=part, capture_output=True, check=True).stdout
             for part in (data[:half], data[half:])]
    path = tmp_path / "two.x"
    path.write_bytes(parts[0] + parts[1])
    r = tar("tf", str(path))
    assert (r.rc, r.err) == (0, b"")
    assert names_of(r.out) == names_of(tar("tf", str(tmp_path / "plain.tar")).out)


@pytest.mark.parametrize("fmt,damaged_message", [
    ("lz4", b"lz4: "), ("lzip", b"lzip: "), ("lzma", b"lzma: compressed data is corrupt\n"),
])
def test_cut_and_damaged_streams_fail(tar, tmp_path, tree, fmt, damaged_message):
    path = tmp_path / "a.tar.x"
    assert tar("cf", str(path), FORMATS[fmt][0], "src", cwd=tmp_path).rc == 0
    data = path.read_bytes()
    (tmp_path / "cut.x").write_bytes(data[:-6])  # inside the check value or the end marker
    r = tar("tf", str(tmp_path / "cut.x"))
    assert r.rc == 1
    assert b"unexpected end of compressed input\n" in r.err or b"lzip: " in r.err
    damaged = bytearray(data)
    middle = len(data) // 3
    for i in range(middle, middle + 16):
        damaged[i] ^= 0x55
    (tmp_path / "bad.x").write_bytes(bytes(damaged))
    r = tar("tf", str(tmp_path / "bad.x"))
    assert r.rc == 1
    assert damaged_message in r.err


def test_a_damaged_compress_stream_fails(tar, tmp_path, tree):
    needs("compress")
    data = bytearray(subprocess.run(["compress", "-c"], input=plain_archive(tar, tmp_path),
                                    capture_output=True).stdout)
    # A code that the table does not have yet: all ones, past every code made so far.
    data[3:6] = b"\xff\xff\xff"
    (tmp_path / "bad.Z").write_bytes(bytes(data))
    r = tar("tf", str(tmp_path / "bad.Z"))
    assert r.rc == 1 and r.err.startswith(b"compress: damaged data\n")
    # A code width the format does not have.
    r = tar("tf", "-", input=b"\x1f\x9d\x91" + bytes(data[3:]))
    assert r.rc == 1 and r.err.startswith(b"compress: unsupported code width\n")


@pytest.mark.parametrize("name,magic", [
    ("a.tar.lz4", b"\x04\x22\x4d\x18"), ("a.tar.lz", b"LZIP"), ("a.tar.lzma", b"\x5d\x00\x00"),
    ("a.tlz", b"\x5d\x00\x00"), ("a.taz", b"\x1f\x8b"), ("a.tar.zstd", b"\x28\xb5\x2f\xfd"),
    ("a.tzst", b"\x28\xb5\x2f\xfd"), ("a.tbz", b"BZh"), ("a.tbz2", b"BZh"), ("a.tb2", b"BZh"),
    ("a.tz2", b"BZh"), ("a.txz", b"\xfd7zXZ"), ("a.gz", b"\x1f\x8b"), ("a.lz4", b"\x04\x22"),
])
def test_a_knows_every_suffix(tar, tmp_path, tree, name, magic):
    r = tar("caf", name, "src", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert (tmp_path / name).read_bytes().startswith(magic)
    assert "src/sub/random.bin" in names_of(tar("tf", str(tmp_path / name)).out)


@pytest.mark.parametrize("name,err", [
    ("a.tar.Z", b"tar: compress compression is read, not written\n"),
    ("a.taZ", b"tar: compress compression is read, not written\n"),
    ("a.tar.lzo", b"tar: lzop compression is not built into this program\n"),
])
def test_a_refuses_a_suffix_it_cannot_write(tar, tmp_path, tree, name, err):
    r = tar("caf", name, "src", cwd=tmp_path)
    assert (r.rc, r.err) == (1, err)
    assert not (tmp_path / name).exists()


@pytest.mark.posix_only("-I and --lzop run a program on Linux only")
def test_lzop_runs_its_program_and_programs_are_known_by_name(tar, tmp_path, tree):
    # --lzop is -I lzop, as in GNU tar: lzop itself writes and reads the stream.
    if shutil.which("lzop") is not None:
        r = tar("cf", "a.tar.lzo", "--lzop", "src", cwd=tmp_path)
        assert (r.rc, r.err) == (0, b"")
        subprocess.run(["lzop", "-t", str(tmp_path / "a.tar.lzo")], check=True)
        listed = tar("tf", "a.tar.lzo", "--lzop", cwd=tmp_path)
        assert (listed.rc, listed.err) == (0, b"")
        assert "src/sub/random.bin" in names_of(listed.out)
        gnu = subprocess.run(["tar", "--lzop", "-tf", str(tmp_path / "a.tar.lzo")],
                             capture_output=True, check=True)
        assert sorted(names_of(gnu.stdout)) == sorted(names_of(listed.out))
    # -I runs a program this program does not build in, as GNU tar does: where it is not
    # installed, the run ends naming it.
    for program in ("lzop", "compress"):
        if shutil.which(program) is not None:
            continue
        r = tar("cf", "c.x", f"--use-compress-program={program}", "src", cwd=tmp_path)
        assert (r.rc, r.err) == (1, b"tar: %s: cannot run: No such file or directory\n"
                                 % program.encode())
    for program, fmt in (("lz4", "lz4"), ("plzip", "lzip"), ("lzma", "lzma")):
        r = tar("cf", "b.x", f"--use-compress-program={program}", "src", cwd=tmp_path)
        assert (r.rc, r.err) == (0, b"")
        assert (tmp_path / "b.x").read_bytes().startswith(FORMATS[fmt][1])


def bsdtar_made(fmt):
    def make(tmp_path):
        needs("bsdtar")
        path = tmp_path / "made"
        subprocess.run(["bsdtar", "--format", fmt, "-cf", str(path), "src"], cwd=tmp_path,
                       check=True)
        return path.read_bytes()
    return make


@pytest.mark.parametrize("make,kind", [
    (bsdtar_made("7zip"), b"7z archive"),
    (bsdtar_made("ar"), b"ar archive (a Debian package?)"),
    (bsdtar_made("cpio"), b"cpio archive"),
    (bsdtar_made("newc"), b"cpio archive"),
    (bsdtar_made("iso9660"), b"ISO 9660 image"),
    (bsdtar_made("xar"), b"xar archive"),
    (lambda tmp_path: b"Rar!\x1a\x07\x01\x00" + b"\x00" * 100, b"rar archive"),
    (lambda tmp_path: b"MSCF\x00\x00\x00\x00" + b"\x00" * 100, b"cab archive"),
    (lambda tmp_path: b"\x02\x21\x4c\x18" + b"\x00" * 100, b"lz4 (its legacy format)"),
    (lambda tmp_path: b"", b"empty input"),
], ids=["7z", "ar", "cpio-odc", "cpio-newc", "iso9660", "xar", "rar", "cab", "lz4-legacy",
        "empty"])
def test_inputs_that_are_no_tar_are_named(tar, tmp_path, tree, make, kind):
    data = make(tmp_path)
    (tmp_path / "input").write_bytes(data)
    expected = (1, b"", b"tar: this is not a tar archive: " + kind + b"\n")
    r = tar("tf", str(tmp_path / "input"))
    assert (r.rc, r.out, r.err) == expected
    r = tar("xf", "-", cwd=tmp_path / "src", input=data)
    assert (r.rc, r.out, r.err) == expected
    if data and kind != b"ISO 9660 image":
        # The same inside a compressed stream (a .7z.gz).
        r = tar("tf", "-", input=gzip.compress(data))
        assert (r.rc, r.out, r.err) == expected


def test_an_old_tar_whose_first_name_looks_like_a_magic_is_a_tar(tar, tmp_path):
    # No ustar magic, but a right checksum: a tar of a file named like cpio's magic.
    from tarblock import entry
    data = entry(b"070701-notes", b"text", magic=b"\0" * 8) + b"\0" * 1024
    for given in (data, gzip.compress(data)):
        r = tar("tf", "-", input=given)
        assert (r.rc, r.out) == (0, b"070701-notes\n")
