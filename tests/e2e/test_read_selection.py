"""Which entries x and t take: member operands (names, directories, wildcards), --exclude
and --strip-components; every operand that matched nothing is reported after the run."""
import pytest

from tarblock import end_of_archive, entry

NAMES = [b"top/", b"top/a.c", b"top/a.h", b"top/sub/", b"top/sub/b.c", b"top/subway.c",
         b"./dot/x", b"/abs/y", b"other"]


def archive(tmp_path):
    data = b""
    for name in NAMES:
        if name.endswith(b"/"):
            data += entry(name, typeflag=b"5")
        else:
            data += entry(name, name)
    path = tmp_path / "a.tar"
    path.write_bytes(data + end_of_archive())
    return path


@pytest.mark.parametrize("args,listed,err", [
    (["top/a.c"], [b"top/a.c"], b""),
    (["top/sub"], [b"top/sub/", b"top/sub/b.c"], b""),          # a directory and below it
    (["top/sub/"], [b"top/sub/", b"top/sub/b.c"], b""),         # a trailing '/' is ignored
    (["./top/a.h", "/other"], [b"top/a.h", b"other"], b""),     # leading "./" and "/" dropped
    (["dot/x", "abs/y"], [b"./dot/x", b"/abs/y"], b""),         # also in the archive's names
    (["top/*.c"], [b"top/a.c", b"top/sub/b.c", b"top/subway.c"], b""),  # '*' matches '/'
    (["top/a.?"], [b"top/a.c", b"top/a.h"], b""),
    (["top/[a]*"], [b"top/a.c", b"top/a.h"], b""),
    (["top/su*"], [b"top/sub/", b"top/sub/b.c", b"top/subway.c"], b""),  # and what lies below
    (["top/a.c", "nope", "top/zz*"], [b"top/a.c"],
     b"tar: nope: Not found in archive\ntar: top/zz*: Not found in archive\n"),
    (["top/a"], [], b"tar: top/a: Not found in archive\n"),     # no prefix of a name
    (["--exclude=*.c"], [b"top/", b"top/a.h", b"top/sub/", b"./dot/x", b"/abs/y", b"other"], b""),
    (["--exclude=sub"], [b"top/", b"top/a.c", b"top/a.h", b"top/subway.c", b"./dot/x",
                         b"/abs/y", b"other"], b""),
    (["--exclude", "top/sub", "top"], [b"top/", b"top/a.c", b"top/a.h", b"top/subway.c"], b""),
])
def test_members_and_exclusion(tar, tmp_path, args, listed, err):
    path = archive(tmp_path)
    r = tar("tf", str(path), *args)
    assert (r.rc, r.out.splitlines(), r.err) == (1 if err else 0, listed, err)


def test_extraction_takes_only_the_members_and_reads_the_whole_archive(tar, tmp_path):
    path = archive(tmp_path)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xvf", str(path), "top/sub", "other", cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"top/sub/\ntop/sub/b.c\nother\n", b"")
    found = sorted(str(p.relative_to(out)) for p in out.rglob("*"))
    assert found == ["other", "top", "top/sub", "top/sub/b.c"]


@pytest.mark.parametrize("count,listed", [
    (0, [b"top/", b"top/a.c", b"top/sub/b.c", b"/abs/y"]),
    (1, [b"a.c", b"sub/b.c", b"y"]),        # "top/" has nothing left: skipped
    (2, [b"b.c"]),
    (3, []),
])
def test_strip_components(tar, tmp_path, count, listed):
    data = b"".join(entry(n, typeflag=b"5") if n.endswith(b"/") else entry(n, b"x")
                    for n in [b"top/", b"top/a.c", b"top/sub/b.c", b"/abs/y"])
    path = tmp_path / "a.tar"
    path.write_bytes(data + end_of_archive())
    r = tar("tf", str(path), "--strip-components=%d" % count)
    assert (r.rc, r.out.splitlines(), r.err) == (0, listed, b"")


def test_strip_components_when_extracting(tar, tmp_path):
    data = entry(b"release-1.0/", typeflag=b"5") + entry(b"release-1.0/src/main.c", b"int m;")
    path = tmp_path / "a.tar"
    path.write_bytes(data + end_of_archive())
    r = tar("xf", str(path), "--strip-components=1", cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert (tmp_path / "src" / "main.c").read_bytes() == b"int m;"
    assert not (tmp_path / "release-1.0").exists()


def hard_link_archive(tmp_path, wrap=bytes):
    import gzip as _gzip
    data = (entry(b"dir/f", b"the data\n") + entry(b"g", typeflag=b"1", linkname=b"dir/f")
            + entry(b"h", typeflag=b"1", linkname=b"dir/f") + end_of_archive())
    path = tmp_path / "links.tar"
    path.write_bytes(wrap(data))
    return path


@pytest.mark.posix_only("hard links")
@pytest.mark.parametrize("compressed", [False, True])
def test_a_link_selected_without_its_file_gets_the_file(tar, tmp_path, compressed):
    import gzip as _gzip
    import os
    path = hard_link_archive(tmp_path, _gzip.compress if compressed else bytes)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xvf", str(path), "g", "h", cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"g\nh\n", b"")
    assert (out / "g").read_bytes() == b"the data\n"
    assert os.stat(out / "g").st_ino == os.stat(out / "h").st_ino
    assert not (out / "dir").exists()


@pytest.mark.posix_only("hard links")
def test_from_standard_input_such_a_link_cannot_be_made(tar, tmp_path):
    path = hard_link_archive(tmp_path)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", "-", "g", cwd=out, input=path.read_bytes())
    assert r.rc == 1
    assert r.err.startswith(b'Could not create link "g": ')
    assert not (out / "g").exists()
