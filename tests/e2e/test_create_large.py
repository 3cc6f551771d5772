"""A file of more than 8 GiB: its size does not fit 11 octal digits and goes in base-256.
The file is sparse and the archive is streamed, so nothing of that size reaches the disk."""
import grp
import os
import pwd
import subprocess

import pytest

from conftest import TAR_BIN

# Past the largest 11-digit octal size, 8 GiB - 1; the archive then ends with two zero
# blocks (GNU tar warns about a lone one).
SIZE = (8 << 30) + 1


@pytest.fixture
def sparse(tmp_path):
    path = tmp_path / "big"
    with open(path, "wb") as f:
        f.truncate(SIZE - 1)
        f.seek(SIZE - 1)
        f.write(b"!")
    os.utime(path, (1142328413, 1142328413))
    return path


@pytest.mark.large
def test_size_field_is_base_256(sparse):
    proc = subprocess.Popen([TAR_BIN, "cf", "-", "big"], cwd=sparse.parent,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        block = proc.stdout.read(512)
    finally:
        proc.kill()
        proc.communicate()
    assert block[124:136] == b"\x80" + SIZE.to_bytes(11, "big")
    assert block[:4] == b"big\0" and block[156:157] == b"0"


@pytest.mark.large
def test_gnu_tar_lists_the_true_size_and_reads_the_whole_entry(sparse):
    ours = subprocess.Popen([TAR_BIN, "cf", "-", "big"], cwd=sparse.parent,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    gnu = subprocess.run(["tar", "tvf", "-"], stdin=ours.stdout, capture_output=True,
                         env={**os.environ, "TZ": "UTC"}, timeout=900)
    ours.stdout.close()
    assert ours.wait(timeout=60) == 0 and ours.stderr.read() == b""
    ours.stderr.close()
    # GNU tar reads through the data to the end of the archive, so every byte and the
    # fills are there.
    assert (gnu.returncode, gnu.stderr) == (0, b"")
    # The owner column: the names stored for the file's ids.
    st = os.stat(sparse)
    owner = ("%s/%s" % (pwd.getpwuid(st.st_uid).pw_name, grp.getgrgid(st.st_gid).gr_name)).encode()
    assert gnu.stdout.split() == [b"-rw-r--r--", owner, b"%d" % SIZE, b"2006-03-14", b"09:26",
                                  b"big"]
