"""--exclude-vcs-ignores: the names the ignore files of the directories walked list are left
out beneath them, the patterns read as GNU tar reads them (checked against it)."""
import subprocess

import pytest

pytestmark = pytest.mark.posix_only("GNU tar compared")

FILES = ["a.o", "keep.o", "top.txt", "#hash", "x.txt", "w.re", "build/f", "sub/a.o",
         "sub/top.txt", "sub/x.txt", "sub/y.bzr", "sub/z.hg", "sub/cvsfile", "sub/deep/a.o",
         "sub/deep/cvsfile", "other/cvsfile", "other/d.tmp"]

# (ignore file in d or d/sub, its text, operand, the files of d left out)
CASES = {
    "git-wildcards-reach-all-below": (".gitignore", "*.o\n", "d",
                                      {"a.o", "keep.o", "sub/a.o", "sub/deep/a.o"}),
    "git-a-directory-goes-whole": (".gitignore", "build\n", "d", {"build", "build/f"}),
    "git-comments-and-escapes": (".gitignore", "#x.txt\n\\#hash\n", "d", {"#hash"}),
    "git-no-negation": (".gitignore", "*.o\n!keep.o\n", "d",
                        {"a.o", "keep.o", "sub/a.o", "sub/deep/a.o"}),
    "git-slash-means-the-whole-name": (".gitignore", "sub/x.txt\n/top.txt\nbuild/\n", "d", set()),
    "git-slash-from-the-working-directory": (".gitignore", "sub/x.txt\n", ".", {"sub/x.txt"}),
    "git-slash-with-the-operand": (".gitignore", "d/sub/x.txt\n", "d", {"sub/x.txt"}),
    "cvs-beneath-its-directory-only": ("sub/.cvsignore", "cvsfile\n", "d",
                                       {"sub/cvsfile", "sub/deep/cvsfile"}),
    "bzr-wildcards-and-expressions": (".bzrignore", "*.bzr\nRE:^w\\.r.$\n", "d",
                                      {"sub/y.bzr", "w.re"}),
    "hg-expressions-and-globs": (".hgignore", "syntax: glob\n*.hg\nsyntax: regexp\n^other/d\\.\n",
                                 ".", {"sub/z.hg", "other/d.tmp"}),
    "hg-expression-of-the-whole-name": (".hgignore", "^other/d\\.\n", "d", set()),
}


def listed(run, cwd):
    r = run(cwd)
    names = subprocess.run(["tar", "-tf", "-"], input=r, capture_output=True,
                           check=True).stdout.decode().split("\n")
    return {n[2:] if n.startswith("./") else n for n in names if n not in ("", "./")}


@pytest.mark.parametrize("case", sorted(CASES))
def test_ignore_files_as_gnu_tar_reads_them(tar, tmp_path, case):
    ignore, text, operand, left_out = CASES[case]
    d = tmp_path / "d"
    for name in FILES:
        (d / name).parent.mkdir(parents=True, exist_ok=True)
        (d / name).write_bytes(b"")
    (d / ignore).write_text(text)
    cwd = tmp_path if operand == "d" else d
    prefix = "d/" if operand == "d" else ""

    def ours(where):
        r = tar("--exclude-vcs-ignores", "cf", "-", operand, cwd=where)
        assert (r.rc, r.err) == (0, b"")
        return r.out

    def gnu(where):
        return subprocess.run(["tar", "--exclude-vcs-ignores", "-cf", "-", operand], cwd=where,
                              capture_output=True, check=True).stdout

    got = listed(ours, cwd)
    everything = {prefix + n for n in FILES} | {prefix + ignore}
    assert {n.rstrip("/") for n in got if not n.endswith("/")} == \
        everything - {prefix + n for n in left_out}
    assert got == listed(gnu, cwd)


def test_without_the_option_ignore_files_do_nothing(tar, tmp_path):
    (tmp_path / "d").mkdir()
    (tmp_path / "d" / ".gitignore").write_text("*\n")
    (tmp_path / "d" / "f").write_bytes(b"")
    r = tar("cf", "-", "d", cwd=tmp_path)
    assert b"d/f" in r.out
