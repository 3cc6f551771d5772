"""The selection options of backup scripts: what is left out by tag file, version control,
time, file system and recursion, checked against GNU tar on the same tree."""
import os
import subprocess
import tarfile
import time

import pytest

from paused_run import paused_at_first_listing_line

SIGNATURE = b"Signature: 8a477f597d28d172789f06886806bc55"
OLD = 946684800  # 2000-01-01


def make_tree(root):
    files = {
        "d/a": b"a",
        "d/cache/CACHEDIR.TAG": SIGNATURE + b"\n# a cache\n",
        "d/cache/x": b"x",
        "d/fake-cache/CACHEDIR.TAG": b"Signature: not the one\n",
        "d/fake-cache/y": b"y",
        "d/tagged/TAG": b"",
        "d/tagged/t": b"t",
        "d/tagged/sub/u": b"u",
        "d/.git/config": b"c",
        "d/.gitignore": b"*.o\n",
        "d/CVS/Root": b"r",
        "d/src/main.c": b"int main;",
        "d/src/old.c": b"old",
        "d/src/.svn/entries": b"e",
    }
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    os.utime(root / "d/src/old.c", (OLD, OLD))
    os.utime(root / "d/a", (OLD, OLD))


def names(path):
    with tarfile.open(path) as archive:
        return sorted(m.name.rstrip("/") for m in archive.getmembers())


@pytest.mark.parametrize("options", [
    ["--exclude-caches"],
    ["--exclude-caches-under"],
    ["--exclude-caches-all"],
    ["--exclude-tag=TAG"],
    ["--exclude-tag-under=TAG"],
    ["--exclude-tag-all=TAG"],
    ["--exclude-tag-all=TAG", "--exclude-caches-under"],
    ["--exclude-vcs"],
    ["--no-recursion"],
    ["--no-recursion", "--recursion"],
    ["-X", "patterns"],
    ["--exclude-from=patterns"],
    ["--newer-mtime=2010-01-01"],
    ["--newer-mtime", "2010-01-01 00:00"],
    ["-N", "2010-01-01"],  # the change times are new: nothing is left out
    ["--newer-mtime=./stamp"],
])
def test_selection_leaves_out_what_gnu_tar_leaves_out(tar, tmp_path, options):
    make_tree(tmp_path)
    (tmp_path / "patterns").write_bytes(b"*.c\n\nfake-cache\n")
    (tmp_path / "stamp").write_bytes(b"")
    os.utime(tmp_path / "stamp", (OLD + 3600, OLD + 3600))
    r = tar(*options, "cf", "ours.tar", "d", cwd=tmp_path)
    assert r.rc == 0, r
    subprocess.run(["tar", *options, "-cf", "gnu.tar", "d"], cwd=tmp_path, check=True,
                   capture_output=True)
    ours = names(tmp_path / "ours.tar")
    assert ours == names(tmp_path / "gnu.tar")
    assert len(ours) > 0


@pytest.mark.parametrize("option,message", [
    ("--exclude-caches", b"tar: d/cache/: contains a cache directory tag CACHEDIR.TAG; "
                         b"contents not dumped\n"),
    ("--exclude-caches-all", b"tar: d/cache/: contains a cache directory tag CACHEDIR.TAG; "
                             b"directory not dumped\n"),
])
def test_cache_directories_are_reported_unless_silenced(tar, tmp_path, option, message):
    make_tree(tmp_path)
    r = tar(option, "cf", "a.tar", "d", cwd=tmp_path)
    assert (r.rc, r.err) == (0, message)
    r = tar(option, "--warning=no-cachedir", "cf", "a.tar", "d", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")


def test_tag_on_an_operand_directory(tar, tmp_path):
    make_tree(tmp_path)
    r = tar("--exclude-tag-under=TAG", "cf", "a.tar", "d/tagged", cwd=tmp_path)
    assert r.rc == 0
    assert names(tmp_path / "a.tar") == ["d/tagged"]
    r = tar("--exclude-tag=TAG", "cf", "a.tar", "d/tagged", cwd=tmp_path)
    assert names(tmp_path / "a.tar") == ["d/tagged", "d/tagged/TAG"]


def test_one_file_system_does_not_enter_another(tar, tmp_path):
    # /dev/shm is a file system of its own below /dev where the system has one.
    if not os.path.isdir("/dev/shm") or os.stat("/dev/shm").st_dev == os.stat("/dev").st_dev:
        pytest.skip("no file system mounted below /dev")
    marker = f"/dev/shm/one-file-system-{os.getpid()}"
    with open(marker, "wb"):
        pass
    try:
        r = tar("--one-file-system", "cvf", str(tmp_path / "a.tar"), "/dev")
        listed = [n.lstrip("/") for n in names(tmp_path / "a.tar")]
    finally:
        os.unlink(marker)
    assert "dev/shm" in listed
    assert not any(n.startswith("dev/shm/") for n in listed)
    assert b"tar: /dev/shm/: file is on a different filesystem; not dumped\n" in r.err


def test_ignore_failed_read_makes_unreadable_files_warnings(tar, tmp_path):
    (tmp_path / "f").write_bytes(b"f")
    r = tar("cf", "a.tar", "missing", "f", cwd=tmp_path)
    assert (r.rc, r.err) == (1, b'Could not stat "missing": No such file or directory\n')
    r = tar("--ignore-failed-read", "cf", "a.tar", "missing", "f", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b'Could not stat "missing": No such file or directory\n')
    assert names(tmp_path / "a.tar") == ["f"]
    r = tar("--ignore-failed-read", "--warning=no-failed-read", "cf", "a.tar", "missing", "f",
            cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")


def test_remove_files_removes_what_was_archived_once_it_is_written(tar, tmp_path):
    make_tree(tmp_path)
    before = {}
    for dirpath, _, filenames in os.walk(tmp_path / "d"):
        for f in filenames:
            p = os.path.join(dirpath, f)
            before[os.path.relpath(p, tmp_path)] = open(p, "rb").read()
    (tmp_path / "keep").write_bytes(b"k")
    r = tar("--remove-files", "cf", "a.tar", "d", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert sorted(os.listdir(tmp_path)) == ["a.tar", "keep"]
    with tarfile.open(tmp_path / "a.tar") as archive:
        for name, data in before.items():
            assert archive.extractfile(name).read() == data


def test_remove_files_after_a_directory_change(tar, tmp_path):
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "f").write_bytes(b"f")
    (tmp_path / "g").write_bytes(b"g")
    r = tar("--remove-files", "cf", "a.tar", "g", "-C", "sub", "f", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert sorted(os.listdir(tmp_path)) == ["a.tar", "sub"]
    assert os.listdir(tmp_path / "sub") == []
    assert names(tmp_path / "a.tar") == ["f", "g"]


def test_remove_files_keeps_a_file_that_changed(tmp_path):
    (tmp_path / "victim").write_bytes(b"v" * 5000)
    (tmp_path / "after").write_bytes(b"after")
    args = ["--threads=1", "--remove-files", "cvf", "a.tar", "victim", "after"]
    with paused_at_first_listing_line(args, tmp_path) as r:
        with open(tmp_path / "victim", "ab") as f:
            f.write(b"more")
    assert (r["rc"], r["err"]) == (1, b"tar: victim: file changed as we read it\n")
    assert sorted(os.listdir(tmp_path)) == ["a.tar", "victim"]


def test_nothing_is_removed_when_the_archive_cannot_be_written(tar, tmp_path):
    (tmp_path / "f").write_bytes(b"f" * 100000)
    r = tar("--remove-files", "cf", "/dev/full", "f", cwd=tmp_path)
    assert r.rc == 1
    assert (tmp_path / "f").read_bytes() == b"f" * 100000


@pytest.mark.parametrize("keyword", ["no-file-changed", "none"])
def test_warning_keyword_silences_the_change_report(tmp_path, keyword):
    (tmp_path / "victim").write_bytes(b"v" * 5000)
    args = ["--threads=1", f"--warning={keyword}", "cvf", "a.tar", "victim"]
    with paused_at_first_listing_line(args, tmp_path) as r:
        with open(tmp_path / "victim", "ab") as f:
            f.write(b"more")
    # Silenced, but the status still tells.
    assert (r["rc"], r["err"]) == (1, b"")


@pytest.mark.parametrize("value", ["no-such-keyword", "no-"])
def test_unknown_warning_keyword_is_refused(tar, tmp_path, value):
    r = tar(f"--warning={value}", "cf", "a.tar", "x", cwd=tmp_path)
    assert r.rc != 0
    assert b'tar: invalid value in "--warning=' in r.err
    assert not (tmp_path / "a.tar").exists()
