"""Create mode writes the same bytes whatever way file data reaches the archive: through the
output buffer, or copied inside the kernel when both ends are regular files."""
import subprocess

import pytest

SIZES = [0, 1, 511, 512, 513, 65535, 65536, 65537, 262143, 262144, 262145, 700000,
         3 * 1024 * 1024 + 7]


def payload(size, seed):
    block = bytes((i * 13 + seed) & 0xFF for i in range(4096))
    return (block * (size // 4096 + 1))[:size]


@pytest.fixture
def tree(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    for i, size in enumerate(SIZES):
        (src / f"f{i:02d}").write_bytes(payload(size, i))
    return src


def test_file_and_stdout_archives_are_identical_and_read_back(tar, tmp_path, tree):
    to_file = tar("cf", str(tmp_path / "a.tar"), "src", cwd=tmp_path)
    to_stdout = tar("cf", "-", "src", cwd=tmp_path)
    assert (to_file.rc, to_file.err, to_stdout.rc, to_stdout.err) == (0, b"", 0, b"")
    data = (tmp_path / "a.tar").read_bytes()
    assert data == to_stdout.out
    assert len(data) % 10240 == 0
    out = tmp_path / "out"
    out.mkdir()
    subprocess.run(["tar", "xf", str(tmp_path / "a.tar"), "-C", str(out)], check=True)
    for i, size in enumerate(SIZES):
        assert (out / "src" / f"f{i:02d}").read_bytes() == payload(size, i)
