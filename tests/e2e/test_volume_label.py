"""Volume labels: -V writes one first in c, checks it in t, x and d; --test-label shows or
tests it. Labels that GNU tar writes (without magic or numeric fields) read the same."""
import os

import pytest

from update_peer import gnu

LABEL = "backup 2027-01"


@pytest.fixture(params=["gnu", "ours"])
def labeled(request, tar, tmp_path):
    """An archive labeled LABEL holding the file `a`, made by GNU tar or by the program."""
    (tmp_path / "a").write_bytes(b"a\n")
    if request.param == "gnu":
        gnu("-V", LABEL, "-cf", "l.tar", "a", cwd=tmp_path)
    else:
        r = tar("-V", LABEL, "-cf", "l.tar", "a", cwd=tmp_path)
        assert (r.rc, r.out, r.err) == (0, b"", b"")
    return tmp_path


def test_listed_as_gnu_tar_lists_it(tar, labeled):
    assert tar("tf", "l.tar", cwd=labeled).out == f"{LABEL}\na\n".encode()
    ours = tar("tvf", "l.tar", cwd=labeled).out.split(b"\n")[0]
    theirs = gnu("tvf", "l.tar", cwd=labeled).stdout.split(b"\n")[0]
    # The same columns but the width and the seconds of the time.
    assert ours.split()[:3] + ours.split()[5:] == theirs.split()[:3] + theirs.split()[5:]
    assert ours.endswith(f"{LABEL}--Volume Header--".encode())


def test_never_extracted_and_no_difference(tar, labeled):
    os.mkdir(labeled / "x")
    r = tar("xvf", "../l.tar", cwd=labeled / "x")
    assert (r.rc, r.out, r.err) == (0, f"{LABEL}\na\n".encode(), b"")
    assert os.listdir(labeled / "x") == ["a"]
    assert tar("df", "l.tar", cwd=labeled).rc == 0


@pytest.mark.parametrize("args,rc,out,err", [
    (["-V", LABEL, "-tf"], 0, f"{LABEL}\na\n", ""),
    (["-V", "backup*", "-tf"], 0, f"{LABEL}\na\n", ""),
    (["--label=nope", "-tf"], 1, "", f"tar: Volume '{LABEL}' does not match 'nope'\n"),
    (["-V", "nope", "-xf"], 1, "", f"tar: Volume '{LABEL}' does not match 'nope'\n"),
    (["--test-label", "-f"], 0, f"{LABEL}\n", ""),
    (["--test-label", "-f", "l.tar", LABEL], 0, "", ""),
    (["--test-label", "-f", "l.tar", "backup*"], 1, "", ""),
    (["--test-label", "-vf", "l.tar", "other", LABEL], 0, f"{LABEL}\n", ""),
])
def test_label_checked(tar, labeled, args, rc, out, err):
    if "l.tar" not in args:
        args = args + ["l.tar"]
    r = tar(*args, cwd=labeled)
    assert (r.rc, r.out, r.err) == (rc, out.encode(), err.encode())
    theirs = gnu(*args, cwd=labeled, check=False)
    assert (theirs.returncode == 0) == (rc == 0)
    assert theirs.stdout == r.out
    assert not (labeled / "nope").exists()


def test_archive_without_label(tar, tmp_path):
    (tmp_path / "a").write_bytes(b"a\n")
    gnu("cf", "plain.tar", "a", cwd=tmp_path)
    r = tar("-V", "x", "-tf", "plain.tar", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (1, b"", b"tar: Archive not labeled to match 'x'\n")
    assert tar("--test-label", "-f", "plain.tar", cwd=tmp_path).rc == 0
    assert tar("--test-label", "-f", "plain.tar", "x", cwd=tmp_path).rc == 1


def test_label_refused_where_it_means_nothing(tar, tmp_path):
    (tmp_path / "a").write_bytes(b"a\n")
    r = tar("-V", "x", "-rf", "a.tar", "a", cwd=tmp_path)
    assert r.rc == 1 and r.err.startswith(b"tar: 'V' does not go with 'r'\n")
    r = tar("-V", "L" * 100, "-cf", "a.tar", "a", cwd=tmp_path)
    assert r.rc == 1 and r.err.startswith(b'tar: invalid value in "-V"\n')
    assert not (tmp_path / "a.tar").exists()
