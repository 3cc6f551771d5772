"""Files that change while they are archived: the archive stays whole, the change is
reported, and the run goes on to the files after them."""
import os
import subprocess
import tarfile

import pytest

from paused_run import paused_at_first_listing_line

SEQUENTIAL = ["--threads=1"]
BIG = 3 * 1024 * 1024  # above the size copied inside the kernel


def members(path):
    with tarfile.open(path) as archive:
        return {m.name: (m.size, archive.extractfile(m).read()) for m in archive.getmembers()}


def shrink_to(size):
    def change(path):
        os.truncate(path, size)
    return change


def grow_by(count):
    def change(path):
        with open(path, "ab") as f:
            f.write(b"+" * count)
    return change


@pytest.mark.parametrize("letters", ["cvf", "czvf"])
@pytest.mark.parametrize("size,change,kept,message", [
    (5000, shrink_to(1000), 1000, b"tar: victim: File shrank by 4000 bytes; padding with zeros\n"),
    (5000, shrink_to(0), 0, b"tar: victim: File shrank by 5000 bytes; padding with zeros\n"),
    (BIG, shrink_to(BIG - 700), BIG - 700,
     b"tar: victim: File shrank by 700 bytes; padding with zeros\n"),
    (5000, grow_by(300), 5000, b"tar: victim: file changed as we read it\n"),
    (BIG, grow_by(300), BIG, b"tar: victim: file changed as we read it\n"),
])
def test_changed_file_keeps_its_stated_size_and_the_run_goes_on(tmp_path, letters, size,
                                                                 change, kept, message):
    data = bytes(range(251)) * (size // 251) + bytes(size % 251)
    (tmp_path / "victim").write_bytes(data)
    (tmp_path / "after").write_bytes(b"after")
    args = [*SEQUENTIAL, letters, "a.tar", "victim", "after"]
    with paused_at_first_listing_line(args, tmp_path) as r:
        change(tmp_path / "victim")
    assert (r["rc"], r["err"]) == (1, message)
    assert r["out"] == b"victim\nafter\n"
    got = members(tmp_path / "a.tar")
    assert got["victim"] == (size, data[:kept] + bytes(size - kept))
    assert got["after"] == (5, b"after")
    # Another tar reads it whole too.
    listed = subprocess.run(["tar", "tf", "a.tar"], cwd=tmp_path, capture_output=True)
    assert (listed.returncode, listed.stdout) == (0, b"victim\nafter\n")


def test_unchanged_files_are_not_reported(tar, tmp_path):
    (tmp_path / "small").write_bytes(b"s" * 100)
    (tmp_path / "big").write_bytes(b"b" * BIG)
    for threads in (SEQUENTIAL, []):
        r = tar(*threads, "cf", "a.tar", "small", "big", cwd=tmp_path)
        assert (r.rc, r.err) == (0, b"")
