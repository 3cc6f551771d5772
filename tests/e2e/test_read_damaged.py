"""Damaged archives and the old GNU headers: what can be read is read, the damage is
reported, and GNU tar, given the same bytes, reads the same entries."""
import os
import subprocess

import pytest

from tarblock import base256, end_of_archive, entry, header

SKIPPING = b"tar: Skipping to next header\n"
BAD_CHECKSUM = b"tar: a header block has a wrong checksum\n"
BAD_SIZE = b"tar: a header block has an impossible size\n"


def gnu_list(path):
    proc = subprocess.run(["tar", "tf", str(path)], capture_output=True)
    return proc.returncode, proc.stdout


def twenty_entries():
    return [entry(b"file%02d" % i, b"data of %d\n" % i * (i * 40)) for i in range(20)]


def flip_name_byte(block):
    return block[:3] + bytes([block[3] ^ 1]) + block[4:]


def size_field(value):
    def change(block):
        return header(name=block[:block.index(b"\0")], size=value)
    return change


@pytest.mark.parametrize("damage,at,message", [
    pytest.param(flip_name_byte, 1, BAD_CHECKSUM, id="flipped-byte-second-of-20"),
    pytest.param(flip_name_byte, 19, BAD_CHECKSUM, id="flipped-byte-last"),
    pytest.param(size_field(base256(-512, 12)), 5, BAD_SIZE, id="negative-size"),
    pytest.param(size_field(base256(2**64, 12)), 5, BAD_SIZE, id="size-beyond-2^63"),
])
@pytest.mark.parametrize("letters", ["tf", "xf"])
def test_damaged_header_is_passed_over(tar, tmp_path, damage, at, message, letters):
    parts = twenty_entries()
    hurt = parts[at]
    parts[at] = damage(hurt[:512]) + hurt[512:]
    path = tmp_path / "a.tar"
    path.write_bytes(b"".join(parts) + end_of_archive())
    out = tmp_path / "out"
    out.mkdir()
    r = tar(letters, str(path), cwd=out)
    names = [b"file%02d" % i for i in range(20) if i != at]
    assert r.rc == 1
    assert r.err == message + SKIPPING
    if letters == "tf":
        assert r.out == b"".join(n + b"\n" for n in names)
        # GNU tar reads the same entries from the same bytes.
        assert gnu_list(path)[1] == r.out
    else:
        assert sorted(os.listdir(out)) == [n.decode() for n in names]
        for name in names:
            i = int(name[4:])
            assert (out / name.decode()).read_bytes() == b"data of %d\n" % i * (i * 40)


def test_damage_up_to_the_end_leaves_what_came_before(tar, tmp_path):
    # Nothing valid after the damaged header: the run ends at the end of the input.
    path = tmp_path / "a.tar"
    path.write_bytes(entry(b"good", b"x") + flip_name_byte(header(name=b"bad", size=600))
                     + os.urandom(2048))
    r = tar("tf", str(path))
    assert (r.rc, r.out, r.err) == (1, b"good\n", BAD_CHECKSUM + SKIPPING)


def test_gnu_incremental_archive_reads_as_gnu_tar_reads_it(tar, tmp_path):
    # Its old GNU headers hold times where ustar has its prefix; its directories are
    # dumpdir entries, whose data lists the names in them.
    src = tmp_path / "src"
    (src / "d" / "sub").mkdir(parents=True)
    (src / "d" / "a").write_bytes(b"a")
    (src / "d" / "sub" / "b").write_bytes(b"bb")
    subprocess.run(["tar", "-g", str(tmp_path / "snar"), "-cf", str(tmp_path / "inc.tar"), "d"],
                   cwd=src, check=True)
    r = tar("tf", str(tmp_path / "inc.tar"))
    assert (r.rc, r.err) == (0, b"")
    assert r.out == gnu_list(tmp_path / "inc.tar")[1] == b"d/\nd/sub/\nd/a\nd/sub/b\n"
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", str(tmp_path / "inc.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert (out / "d" / "sub").is_dir()
    assert (out / "d" / "a").read_bytes() == b"a"
    assert (out / "d" / "sub" / "b").read_bytes() == b"bb"


@pytest.mark.parametrize("threads", ["--threads=1", "--threads=4"])
def test_volume_label_is_listed_as_a_label_and_never_extracted(tar, tmp_path, threads):
    (tmp_path / "f").write_bytes(b"f")
    subprocess.run(["tar", "-cf", "l.tar", "-V", "Backup 7", "f"], cwd=tmp_path, check=True)
    r = tar(threads, "tf", "l.tar", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, b"Backup 7\nf\n", b"")
    r = tar(threads, "tvf", "l.tar", cwd=tmp_path)
    assert r.out.split(b"\n")[0].startswith(b"V--------- 0/0")
    assert r.out.split(b"\n")[0].endswith(b" Backup 7--Volume Header--")
    out = tmp_path / "out"
    out.mkdir()
    r = tar(threads, "xf", str(tmp_path / "l.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert os.listdir(out) == ["f"]
