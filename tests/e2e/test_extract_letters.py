"""The letters of extraction: k keeps what exists, m sets no times, p takes the modes as
archived, O writes the data to standard output; o and U as before."""
import os
import stat

import pytest

from tarblock import archive, end_of_archive, entry, header

OLD = 1142328413  # the archives' time, 2006


def test_k_never_overwrites_and_says_so(tar, tmp_path, out):
    (out / "kept").write_bytes(b"mine")
    os.symlink("kept", out / "link")
    a = archive(tmp_path, entry(b"kept", b"theirs"), entry(b"new", b"new"),
                entry(b"link", typeflag=b"2", linkname=b"elsewhere"), entry(b"d/", typeflag=b"5"))
    r = tar("xkf", a, cwd=out)
    assert r.rc == 1
    assert r.err == (b'Could not create file "kept": File exists\n'
                     b'Could not create symlink "link": File exists\n')
    assert (out / "kept").read_bytes() == b"mine"
    assert os.readlink(out / "link") == "kept"
    assert (out / "new").read_bytes() == b"new"
    assert (out / "d").is_dir()
    # Without k the same archive replaces them.
    r = tar("xf", a, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert (out / "kept").read_bytes() == b"theirs"


def test_m_sets_no_times(tar, tmp_path, out):
    a = archive(tmp_path, entry(b"d/", typeflag=b"5"), entry(b"d/f", b"x"),
                entry(b"l", typeflag=b"2", linkname=b"d/f"))
    r = tar("xmf", a, cwd=out)
    assert (r.rc, r.err) == (0, b"")
    for name in ("d", "d/f"):
        assert os.stat(out / name).st_mtime > OLD + 10 ** 8
    assert os.lstat(out / "l").st_mtime > OLD + 10 ** 8
    r = tar("xf", a, cwd=out)
    assert os.stat(out / "d" / "f").st_mtime == OLD


@pytest.mark.posix_only("permission bits")
@pytest.mark.parametrize("letters,options,file_mode,dir_mode", [
    ("xf", ["--no-same-permissions"], 0o644, 0o755),  # an ordinary user's default
    ("xpf", [], 0o6666, 0o1777),
    ("xf", ["--same-permissions"], 0o6666, 0o1777),
])
def test_p_takes_the_modes_without_the_umask(tar, tmp_path, out, letters, options, file_mode,
                                            dir_mode):
    a = archive(tmp_path, entry(b"f", b"x", mode=0o6666), entry(b"d/", typeflag=b"5", mode=0o1777))
    old = os.umask(0o022)
    try:
        r = tar(letters, a, *options, cwd=out)
    finally:
        os.umask(old)
    assert (r.rc, r.err) == (0, b"")
    # With p, set-id and sticky bits too, on what the runner owns or root gave its owner.
    assert stat.S_IMODE(os.stat(out / "f").st_mode) == file_mode
    assert stat.S_IMODE(os.stat(out / "d").st_mode) == dir_mode


def test_O_writes_the_data_to_standard_output(tar, tmp_path, out):
    a = archive(tmp_path, entry(b"d/", typeflag=b"5"), entry(b"d/a", b"first\n"),
                entry(b"l", typeflag=b"2", linkname=b"d/a"), entry(b"h", typeflag=b"1",
                                                                  linkname=b"d/a"),
                entry(b"b", b"second\n"))
    r = tar("xOf", a, cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"first\nsecond\n", b"")
    assert list(out.iterdir()) == []
    r = tar("xvOf", a, "b", cwd=out)
    assert (r.rc, r.out, r.err) == (0, b"second\n", b"b\n")


def test_O_gives_a_sparse_file_with_its_holes(tar, tmp_path, out):
    import subprocess
    src = tmp_path / "src"
    src.mkdir()
    with open(src / "s", "wb") as f:
        f.seek(100000)
        f.write(b"data")
        f.seek(300000)
        f.write(b"end")
    sparse = tmp_path / "s.tar"
    subprocess.run(["tar", "-S", "-cf", str(sparse), "-C", str(src), "s"], check=True)
    r = tar("xOf", str(sparse), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert r.out == (src / "s").read_bytes()
