"""Extraction: directories, files with their data and times, what is not created, the
reports and the exit status."""
import os
import resource
import signal
import subprocess

import pytest

from conftest import TAR_BIN
from fstree import tree
from tarblock import archive, base256, data_blocks, end_of_archive, entry, header

T = 1142328413


def test_directory_then_file_and_again(tar, tmp_path, out):
    a = archive(tmp_path, header(name=b"dir/", typeflag=b"5", mode=0o755),
                entry(b"dir/file", b"archived\n", mtime=T))
    r = tar("xf", a, cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert tree(out) == {"dir": None, "dir/file": b"archived\n"}
    assert os.stat(out / "dir" / "file").st_mtime == T

    # An existing directory is used without a report.
    (out / "dir" / "file").write_bytes(b"changed, and longer than before\n")
    r = tar("xf", a, cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert tree(out) == {"dir": None, "dir/file": b"archived\n"}


def test_parents_are_made_silently(tar, tmp_path, out):
    r = tar("xf", archive(tmp_path, entry(b"a/b/c.txt", b"c"), entry(b"a/d/e/f", b"f")), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert tree(out) == {"a": None, "a/b": None, "a/b/c.txt": b"c", "a/d": None, "a/d/e": None,
                         "a/d/e/f": b"f"}


@pytest.mark.parametrize("size", [0, 1, 511, 512, 513, 1023, 1024, 1025, 2048, 5000])
def test_file_data_and_time(tar, tmp_path, out, size):
    data = bytes((i * 7 + 3) % 256 for i in range(size))
    r = tar("xf", archive(tmp_path, entry(b"f", data, mtime=T + size), entry(b"next", b"n")),
            cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert (out / "f").read_bytes() == data
    assert os.stat(out / "f").st_mtime == T + size
    assert (out / "next").read_bytes() == b"n"


@pytest.mark.parametrize("mtime,expected", [
    pytest.param(b"0\0", 0, id="zero"),
    pytest.param(b"77777777777\0", 0o77777777777, id="beyond-32-bits"),
    pytest.param(base256(-86400, 12), -86400, id="negative"),
])
def test_file_time_is_not_truncated(tar, tmp_path, out, mtime, expected):
    r = tar("xf", archive(tmp_path, header(name=b"f", raw={"mtime": mtime})), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert os.stat(out / "f").st_mtime == expected


@pytest.mark.parametrize("typeflag,fields", [
    (b"3", {"devmajor": 1, "devminor": 3}),
    (b"4", {"devmajor": 8, "devminor": 0}),
    (b"0", {"mode": 0o20644, "devmajor": 1, "devminor": 3}),
])
def test_devices_are_not_made(tar, tmp_path, out, typeflag, fields):
    parts = [header(name=b"sub/x", typeflag=typeflag, size=512, **fields)]
    if typeflag == b"0":
        parts.append(data_blocks(b"d" * 512))
    parts.append(entry(b"next", b"next data"))
    r = tar("xf", archive(tmp_path, *parts), cwd=out)
    assert (r.rc, r.out) == (1, b"")
    assert r.err == b'Could not mknod "sub/x": Operation not supported\n'
    assert tree(out) == {"next": b"next data"}


def test_unlink_first(tar, tmp_path, out):
    (out / "old").write_bytes(b"old contents that are longer")
    (out / "dir").mkdir()
    a = archive(tmp_path, entry(b"new", b"1"), entry(b"old", b"2"),
                header(name=b"dir/", typeflag=b"5"), entry(b"sub/file", b"3"))
    r = tar("xUf", a, cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert tree(out) == {"new": b"1", "old": b"2", "dir": None, "sub": None, "sub/file": b"3"}


def test_later_entry_replaces_earlier_one(tar, tmp_path, out):
    a = archive(tmp_path, entry(b"f", b"first version, long"), entry(b"f", b"second"))
    for letters in ("xf", "xUf"):
        r = tar(letters, a, cwd=out)
        assert (r.rc, r.err) == (0, b"")
        assert (out / "f").read_bytes() == b"second"


def test_file_over_existing_directory(tar, tmp_path, out):
    (out / "d").mkdir()
    (out / "d" / "keep").write_bytes(b"keep")
    a = archive(tmp_path, entry(b"d", b"x" * 1500), entry(b"after", b"after"))
    r = tar("xvf", a, cwd=out)
    assert (r.rc, r.out) == (1, b"d\nafter\n")
    assert r.err == b'Could not create file "d": Is a directory\n'
    assert tree(out) == {"d": None, "d/keep": b"keep", "after": b"after"}


def test_file_below_a_file(tar, tmp_path, out):
    a = archive(tmp_path, entry(b"f", b"plain"), entry(b"f/g", b"below"), entry(b"h", b"h"))
    r = tar("xf", a, cwd=out)
    assert r.rc == 1
    assert r.err == b'Could not create directory "f": File exists\n'
    assert tree(out) == {"f": b"plain", "h": b"h"}


@pytest.mark.parametrize("typeflag,name,mode", [
    pytest.param(b"0", b"d", 0o40755, id="directory-code-in-mode"),
    pytest.param(b"0", b"d/", 0o755, id="old-format-regular-flag"),
    pytest.param(b"\0", b"d/", 0o755, id="old-format-nul-flag"),
    pytest.param(b"5", b"d", 0o755, id="directory-flag-without-slash"),
])
def test_directory_kinds(tar, tmp_path, out, typeflag, name, mode):
    a = archive(tmp_path, header(name=name, typeflag=typeflag, mode=mode), entry(b"d/f", b"f"))
    r = tar("xf", a, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert tree(out) == {"d": None, "d/f": b"f"}


@pytest.mark.parametrize("typeflag", [b"7", b"Z", b"A"])
def test_other_typeflags_become_files(tar, tmp_path, out, typeflag):
    r = tar("xf", archive(tmp_path, entry(b"f", b"payload", typeflag=typeflag)), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert tree(out) == {"f": b"payload"}


def test_short_read_leaves_the_partial_file(tar, tmp_path, out):
    data = bytes(range(256)) * 8
    (tmp_path / "a.tar").write_bytes(header(name=b"f", size=3000) + data)
    r = tar("xf", str(tmp_path / "a.tar"), cwd=out)
    assert (r.rc, r.err) == (1, b"short read: f\n")
    assert (out / "f").read_bytes() == data


def test_short_write(tar, tmp_path, out):
    def limit_file_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1500, 1500))

    a = archive(tmp_path, entry(b"small", b"s" * 1000), entry(b"big", b"b" * 5000),
                entry(b"never", b"n"))
    r = tar("xf", a, cwd=out, preexec_fn=limit_file_size)
    assert (r.rc, r.out, r.err) == (1, b"", b"short write: big: File too large\n")
    assert (out / "small").read_bytes() == b"s" * 1000
    assert not (out / "never").exists()


def test_status_1_after_refused_file_run_goes_on(tar, tmp_path, out):
    (out / "taken").mkdir()
    (out / "taken" / "inside").write_bytes(b"i")
    a = archive(tmp_path, entry(b"taken", b"x"), entry(b"a/../b", b"x"), entry(b"ok", b"ok"),
                header(name=b"dev", typeflag=b"3"))
    r = tar("xf", a, cwd=out)
    assert r.rc == 1
    assert r.err == (b'Could not create file "taken": Is a directory\n'
                     b'Could not extract "a/../b": a ".." component\n'
                     b'Could not mknod "dev": Operation not supported\n')
    assert tree(out) == {"taken": None, "taken/inside": b"i", "ok": b"ok"}


@pytest.mark.parametrize("parts,rc,reports", [
    pytest.param([header(name=b"l", typeflag=b"1", linkname=b"x")], 1,
                 b'Could not create link "l": No such file or directory\n', id="link-to-nothing"),
    pytest.param([header(name=b"dev", typeflag=b"3")], 1,
                 b'Could not mknod "dev": Operation not supported\n', id="device"),
    pytest.param([header(name=b"d", typeflag=b"5"), header(name=b"d", typeflag=b"5")], 0, b"",
                 id="existing-directory"),
    pytest.param([header(name=b"s", typeflag=b"2", linkname=b"nowhere")], 0, b"",
                 id="dangling-symlink"),
])
def test_status_says_whether_everything_was_made(tar, tmp_path, out, parts, rc, reports):
    r = tar("xf", archive(tmp_path, *parts), cwd=out)
    assert (r.rc, r.err) == (rc, reports)


def test_extract_into_change_dir(tar, tmp_path):
    (tmp_path / "target").mkdir()
    archive(tmp_path, header(name=b"d/", typeflag=b"5"), entry(b"d/f", b"f"))
    r = tar("xf", "a.tar", "-C", "target", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert tree(tmp_path / "target") == {"d": None, "d/f": b"f"}


def test_time_that_cannot_be_set_is_reported(tmp_path, out):
    # Only the owner may set a file's times: an unprivileged run over a file that it may
    # write but does not own.
    out.chmod(0o777)
    (out / "f").write_bytes(b"old")
    (out / "f").chmod(0o666)
    (tmp_path / "a.tar").write_bytes(entry(b"f", b"new data") + entry(b"g", b"g") + end_of_archive())
    with open(tmp_path / "a.tar", "rb") as archive:
        proc = subprocess.run([TAR_BIN, "xf", "/dev/stdin"], cwd=out, stdin=archive,
                              capture_output=True, user=65534, group=65534, extra_groups=[],
                              env={"TZ": "UTC"}, timeout=60)
    assert (proc.returncode, proc.stdout) == (0, b"")
    assert proc.stderr == (b'Could not chmod "f": Operation not permitted\n'
                           b'Could not set utime of  "f": Operation not permitted\n')
    assert (out / "f").read_bytes() == b"new data"
    assert os.stat(out / "g").st_mtime == T
