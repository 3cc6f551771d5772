"""Create mode with files read ahead (more than one thread): the archive is the same, byte
for byte, as the sequential run's (--threads=1), and so are the listing, every report, their
order and the status."""
import os
import socket
import tarfile

import pytest

from paused_run import paused_at_first_listing_line

THREAD_COUNTS = ["--threads=1", "--threads=8"]


@pytest.fixture
def tree(tmp_path):
    """Many small files and some large ones (larger than what is read ahead of one file, and
    than what is copied inside the kernel), empty files, hard and symbolic links and long
    names, in a few directories."""
    root = tmp_path / "t"
    for d in range(4):
        sub = root / f"d{d}" / "inner"
        sub.mkdir(parents=True)
        for i in range(150):
            size = (i * 977 + d * 131) % 9000
            (root / f"d{d}" / f"f{i:03}").write_bytes(bytes([i % 251]) * size)
        (sub / ("long" * 40)).write_bytes(b"long name")
        (sub / "empty").write_bytes(b"")
    for i, size in enumerate([300 * 1024, 700 * 1024, 3 * 1024 * 1024 + 5]):
        (root / "d1" / f"big{i}").write_bytes(os.urandom(size))
    os.link(root / "d1" / "big1", root / "d3" / "big1-again")
    os.link(root / "d0" / "f007", root / "d0" / "inner" / "f007-again")
    os.symlink("../d1/big0", root / "d2" / "to-big")
    return root


@pytest.mark.parametrize("letters,extra", [
    ("cf", []),              # a regular file: large files are copied inside the kernel
    ("czf", []),
    ("cJf", []),
    ("cf", ["--zstd"]),
    ("cvf", ["--sort=name"]),
])
def test_archive_is_the_same_whatever_the_threads(tar, tmp_path, tree, letters, extra):
    results = []
    for threads in THREAD_COUNTS + ["--threads=3"]:
        archive = tmp_path / f"a{threads[-1]}"
        r = tar(threads, letters, str(archive), *extra, "-C", str(tree), ".", cwd=tmp_path)
        assert (r.rc, r.err) == (0, b"")
        results.append((archive.read_bytes(), r.out))
    assert results[0] == results[1] == results[2]


def test_archive_to_standard_output_is_the_same(tar, tmp_path, tree):
    # No kernel copies into a pipe: the large files are read ahead in part.
    one = tar("--threads=1", "cf", "-", "-C", str(tree), ".", cwd=tmp_path)
    many = tar("--threads=8", "cf", "-", "-C", str(tree), ".", cwd=tmp_path)
    assert (one.rc, one.err) == (many.rc, many.err) == (0, b"")
    assert one.out == many.out


@pytest.fixture
def failing_tree(tmp_path):
    """A walk that reports on its way: a directory that contains itself (followed with 'h'),
    a socket, the archive itself, and files between them; operands that cannot be read."""
    root = tmp_path / "w"
    (root / "a" / "b").mkdir(parents=True)
    for i in range(40):
        (root / "a" / f"x{i:02}").write_bytes(b"x" * (i * 300))
    (root / "a" / "b" / "data").write_bytes(b"d" * 5000)
    os.symlink("..", root / "a" / "b" / "up")
    with socket.socket(socket.AF_UNIX) as sock:
        sock.bind(str(root / "a" / "sock"))
    (root / "z").write_bytes(b"z" * 70000)
    return root


@pytest.mark.parametrize("letters", ["chvf", "chzvf"])
def test_reports_keep_their_place_among_the_listing_lines(tar, tmp_path, failing_tree, letters):
    # Standard error and the listing in one pipe show the order of both. A file whose
    # attributes say it is regular but that cannot be opened: /proc's write-only entries.
    runs = []
    for threads in THREAD_COUNTS:
        r = tar(threads, letters, "w/a.tar", "--sort=name", "w", "missing",
                "/proc/sys/vm/drop_caches", "w/z", cwd=tmp_path, merged=True)
        runs.append((r.rc, r.out, (tmp_path / "w" / "a.tar").read_bytes()))
    assert runs[0] == runs[1]
    assert runs[0][0] == 1
    assert runs[0][1].decode().split("\n") == [
        "w/", "w/a/", "w/a/b/", "w/a/b/data", "w/a/b/up/",
        'tar: "w/a/b/up": a directory inside itself, not walked again',
        'Could not write socket to tape archive:  "w/a/sock": Operation not supported',
        *[f"w/a/x{i:02}" for i in range(40)],
        'tar: "w/a.tar" is the archive itself, not archived',
        "w/z",
        'Could not stat "missing": No such file or directory',
        "tar: Removing leading '/' from member names",
        "/proc/sys/vm/drop_caches",
        'Could not open file "/proc/sys/vm/drop_caches": Permission denied',
        "w/z", ""]


@pytest.mark.parametrize("threads", THREAD_COUNTS)
@pytest.mark.parametrize("archive", ["a.tar", "a.tar.gz"])
def test_file_that_shrinks_beyond_what_was_read_ahead_is_padded(tmp_path, threads, archive):
    # Larger than what is read ahead of one file: the rest is read when its entry is
    # written, after the listing line the run is paused in.
    size = 4 * 1024 * 1024
    (tmp_path / "f").write_bytes(b"x" * size)
    (tmp_path / "after").write_bytes(b"after")
    with paused_at_first_listing_line([threads, "cavf", archive, "f", "after"], tmp_path) as r:
        os.truncate(tmp_path / "f", 1000)
    assert (r["rc"], r["out"]) == (1, b"f\nafter\n")
    # What was read ahead before it shrank is archived as read: with threads and a
    # compressed archive, the first 128 KiB if a reader came first (an uncompressed archive
    # takes a file this large in kernel copies, with nothing read ahead).
    read_ahead = threads != "--threads=1" and archive.endswith(".gz")
    kept = next((k for k in (1000, 128 * 1024)
                 if r["err"] == b"tar: f: File shrank by %d bytes; padding with zeros\n"
                 % (size - k)), None)
    assert kept == 1000 or (read_ahead and kept == 128 * 1024), r["err"]
    with tarfile.open(tmp_path / archive) as got:
        assert got.extractfile("f").read() == b"x" * kept + bytes(size - kept)
        assert got.extractfile("after").read() == b"after"


@pytest.mark.parametrize("threads", THREAD_COUNTS)
@pytest.mark.parametrize("size", [100000, 3 * 1024 * 1024])
def test_file_that_grows_is_archived_with_its_size_at_the_walk(tmp_path, threads, size):
    data = os.urandom(size)
    (tmp_path / "f").write_bytes(data)
    with paused_at_first_listing_line([threads, "czvf", "a.tgz", "f"], tmp_path) as r:
        with open(tmp_path / "f", "ab") as f:
            f.write(b"more" * 1000)
    # A file read whole ahead, before it grew, was no change to this run; one still being
    # read when it grew is reported.
    changed = (1, b"f\n", b"tar: f: file changed as we read it\n")
    assert (r["rc"], r["out"], r["err"]) in [(0, b"f\n", b""), changed]
    if threads == "--threads=1" or size > 1024 * 1024:
        assert (r["rc"], r["out"], r["err"]) == changed
    with tarfile.open(tmp_path / "a.tgz") as archive:
        assert archive.extractfile("f").read() == data
