"""Extraction as an ordinary user extracts (root asks for it with --no-same-owner
--no-same-permissions): permission bits less the umask, no set-id or sticky bits, no owners,
and directory modes and times applied after the last entry."""
import os
import stat
import tarfile

import pytest

from fstree import tree
from tarblock import end_of_archive, entry, header

pytestmark = pytest.mark.posix_only("POSIX permissions and directory times")

T = 1142328413


AS_ORDINARY_USER = ["--no-same-owner", "--no-same-permissions"]


def extract(tar, tmp_path, out, *parts, umask=0o022, letters="xf"):
    (tmp_path / "a.tar").write_bytes(b"".join(parts) + end_of_archive())
    return tar(letters, str(tmp_path / "a.tar"), *AS_ORDINARY_USER, cwd=out,
               preexec_fn=lambda: os.umask(umask))


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def directory(name, mode=0o755, mtime=T, **fields):
    return header(name=name, typeflag=b"5", mode=mode, mtime=mtime, **fields)


MODES = [  # archived mode, umask, the mode made
    (0o644, 0o022, 0o644),
    (0o777, 0o027, 0o750),
    (0o755, 0o000, 0o755),
    (0o4755, 0o022, 0o755),   # set-user-ID
    (0o2775, 0o002, 0o775),   # set-group-ID
    (0o1777, 0o022, 0o755),   # sticky
    (0o7777, 0o000, 0o777),
    (0o000, 0o022, 0o000),
    (0o444, 0o077, 0o400),
    (0o755, 0o277, 0o500),   # a umask that takes the owner's write bit
]


@pytest.mark.parametrize("mode,umask,made", MODES)
@pytest.mark.parametrize("existing", [False, True])
def test_file_mode(tar, tmp_path, out, mode, umask, made, existing):
    if existing:
        (out / "f").write_bytes(b"an older file at the name")
        (out / "f").chmod(0o600)
    r = extract(tar, tmp_path, out, entry(b"f", b"data", mode=mode), umask=umask)
    assert (r.rc, r.err) == (0, b"")
    assert mode_of(out / "f") == made
    assert (out / "f").read_bytes() == b"data"


@pytest.mark.parametrize("mode,umask,made", MODES)
def test_directory_mode(tar, tmp_path, out, mode, umask, made):
    # The directory's own files go in whatever its mode.
    r = extract(tar, tmp_path, out, directory(b"d/", mode=mode), entry(b"d/f", b"inside"),
                directory(b"d/sub/", mode=mode), entry(b"d/sub/g", b"deeper"), umask=umask)
    assert (r.rc, r.err) == (0, b"")
    assert (mode_of(out / "d"), mode_of(out / "d" / "sub")) == (made, made)
    os.chmod(out / "d", 0o700)
    os.chmod(out / "d" / "sub", 0o700)
    assert tree(out) == {"d": None, "d/f": b"inside", "d/sub": None, "d/sub/g": b"deeper"}


def test_owners_are_not_changed(tar, tmp_path, out):
    r = extract(tar, tmp_path, out, directory(b"d/", uid=1234, gid=5678, uname=b"someone"),
                entry(b"d/f", b"x", uid=1234, gid=5678))
    assert (r.rc, r.err) == (0, b"")
    for path in (out / "d", out / "d" / "f"):
        assert (os.lstat(path).st_uid, os.lstat(path).st_gid) == (os.getuid(), os.getgid())


def test_directory_times_survive_what_is_made_inside(tar, tmp_path, out):
    r = extract(tar, tmp_path, out, directory(b"a/", mtime=T), directory(b"a/b/", mtime=T + 1),
                entry(b"a/b/f", b"f", mtime=T + 2), entry(b"a/g", b"g", mtime=T + 3),
                header(name=b"a/b/l", typeflag=b"2", linkname=b"f", mtime=T + 4))
    assert (r.rc, r.err) == (0, b"")
    times = {p: os.lstat(out / p).st_mtime for p in ("a", "a/b", "a/b/f", "a/g", "a/b/l")}
    assert times == {"a": T, "a/b": T + 1, "a/b/f": T + 2, "a/g": T + 3, "a/b/l": T + 4}


def test_directory_entry_after_its_contents(tar, tmp_path, out):
    r = extract(tar, tmp_path, out, entry(b"d/sub/f", b"f"), directory(b"d/sub/", mode=0o500),
                directory(b"d/", mode=0o550, mtime=T + 5))
    assert (r.rc, r.err) == (0, b"")
    assert (mode_of(out / "d"), mode_of(out / "d" / "sub")) == (0o550, 0o500)
    assert (os.stat(out / "d").st_mtime, os.stat(out / "d" / "sub").st_mtime) == (T + 5, T)
    assert (out / "d" / "sub" / "f").read_bytes() == b"f"


def test_directories_made_on_the_way_get_the_default_mode(tar, tmp_path, out):
    r = extract(tar, tmp_path, out, entry(b"a/b/f", b"f"), umask=0o027)
    assert (r.rc, r.err) == (0, b"")
    assert (mode_of(out / "a"), mode_of(out / "a" / "b")) == (0o750, 0o750)


@pytest.mark.parametrize("kind", ["directory", "file"])
def test_entry_twice_takes_the_later_mode_and_time(tar, tmp_path, out, kind):
    if kind == "directory":
        parts = [directory(b"x/", mode=0o700, mtime=T), entry(b"x/f", b"f"),
                 directory(b"x/", mode=0o750, mtime=T + 9)]
    else:
        parts = [entry(b"x", b"one", mode=0o600, mtime=T), entry(b"x", b"two", mode=0o640,
                                                                   mtime=T + 9)]
    r = extract(tar, tmp_path, out, *parts)
    assert (r.rc, r.err) == (0, b"")
    assert (mode_of(out / "x"), os.stat(out / "x").st_mtime) == (0o750 if kind == "directory"
                                                                  else 0o640, T + 9)


# An existing directory takes the archive's mode and time, as in GNU tar, unless
# --no-overwrite-dir, -k, --skip-old-files or --keep-newer-files keep what is there.
@pytest.mark.parametrize("letters,options,changes", [
    ("xf", [], True), ("xf", ["--overwrite-dir"], True), ("xf", ["--keep-newer-files"], False),
    ("xf", ["--no-overwrite-dir"], False), ("xkf", [], False), ("xf", ["--skip-old-files"], False),
])
def test_existing_directory_takes_the_archives_mode_and_time(tar, tmp_path, out, letters,
                                                              options, changes):
    (out / "d").mkdir()
    (out / "d").chmod(0o705)
    os.utime(out / "d", (T - 50, T - 50))
    (tmp_path / "a.tar").write_bytes(directory(b"d/", mode=0o750, mtime=T) + entry(b"d/f", b"f")
                                     + end_of_archive())
    r = tar(letters, str(tmp_path / "a.tar"), *options, cwd=out,
            preexec_fn=lambda: os.umask(0o022))
    assert (r.rc, r.err) == (0, b"")
    assert mode_of(out / "d") == (0o750 if changes else 0o705)
    if changes:
        assert os.stat(out / "d").st_mtime == T


@pytest.mark.parametrize("name", [b".", b"./", b"/", b".//"])
def test_the_extraction_directory_itself_is_never_changed(tar, tmp_path, out, name):
    out.chmod(0o751)
    os.utime(out, (T - 100, T - 100))
    r = extract(tar, tmp_path, out, directory(name, mode=0o700, mtime=T), entry(b"f", b"f"))
    assert (r.rc, r.err) == (0, b"")
    assert mode_of(out) == 0o751
    # Making f changed the time; the entry did not set it back.
    assert os.stat(out).st_mtime != T


def test_pax_time_with_a_fraction(tar, tmp_path, out):
    src = tmp_path / "src"
    (src / "d").mkdir(parents=True)
    (src / "d" / "f").write_bytes(b"f")
    os.utime(src / "d" / "f", ns=(0, T * 10**9 + 123456789))
    os.utime(src / "d", ns=(0, T * 10**9 + 987654321))
    with tarfile.open(tmp_path / "pax.tar", "w", format=tarfile.PAX_FORMAT) as t:
        t.add(src / "d", arcname="d")
    r = tar("xf", str(tmp_path / "pax.tar"), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    # Python writes microseconds as a float: compare to the microsecond.
    assert os.stat(out / "d" / "f").st_mtime_ns // 1000 == (T * 10**9 + 123456789) // 1000
    assert os.stat(out / "d").st_mtime_ns // 1000 == (T * 10**9 + 987654321) // 1000
