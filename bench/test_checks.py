"""The benchmark's checks must tell a faithful result from an unfaithful one, or a ratio would
count work that was not done. Run with: python3 -m pytest bench/"""
import os
import shutil
import subprocess

import pytest

import checks


def make_tree(root):
    """A small tree with every kind the checks look at."""
    t = os.path.join(root, "tree")
    os.makedirs(os.path.join(t, "private"))
    for name, text, mode in (("a.h", "a\n", 0o644), ("run.sh", "#!/bin/sh\n", 0o755),
                             ("private/key", "k\n", 0o600)):
        with open(os.path.join(t, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(t, name), mode)
    os.chmod(os.path.join(t, "private"), 0o700)
    os.symlink("a.h", os.path.join(t, "rel"))
    os.symlink("/usr/include/stdio.h", os.path.join(t, "abs"))
    os.link(os.path.join(t, "a.h"), os.path.join(t, "private", "a-again.h"))
    return t


def split_link(t):
    os.unlink(os.path.join(t, "private", "a-again.h"))
    shutil.copy(os.path.join(t, "a.h"), os.path.join(t, "private", "a-again.h"))


def retarget(t):
    os.unlink(os.path.join(t, "abs"))
    os.symlink("a.h", os.path.join(t, "abs"))


def link_to_file(t):
    os.unlink(os.path.join(t, "rel"))
    shutil.copy(os.path.join(t, "a.h"), os.path.join(t, "rel"))


def rewrite(t):
    with open(os.path.join(t, "run.sh"), "w") as f:
        f.write("#!/bin/bash\n")  # same size as before, other bytes


CHANGES = {
    "missing": lambda t: os.unlink(os.path.join(t, "rel")),
    "not in the source": lambda t: open(os.path.join(t, "extra"), "w").close(),
    "of another kind": link_to_file,
    "with another link target": retarget,
    "with other permissions": lambda t: os.chmod(os.path.join(t, "private"), 0o755),
    "with other contents": rewrite,
    "hard-link groups not kept": split_link,
}


def faithful_copy(src, dst):
    subprocess.run(["cp", "-a", src, dst], check=True)


@pytest.fixture
def trees(tmp_path):
    make_tree(str(tmp_path / "src"))
    return tmp_path, checks.Manifest(str(tmp_path / "src"))


def test_faithful_copy_passes(trees):
    root, want = trees
    faithful_copy(str(root / "src"), str(root / "out"))
    assert not checks.compare_trees(want, str(root / "out"), "tree")


@pytest.mark.parametrize("what", list(CHANGES))
def test_compare_trees_names_what_differs(trees, what):
    root, want = trees
    faithful_copy(str(root / "src"), str(root / "out"))
    CHANGES[what](str(root / "out" / "tree"))
    problems = checks.compare_trees(want, str(root / "out"), "tree")
    assert list(problems.groups) == [what], problems.text()


@pytest.mark.parametrize("args, compression, expect", [
    (["-cf"], None, None),
    (["-czf"], "gzip", None),
    (["-cf"], "gzip", "archive not gzip-compressed"),
    (["--exclude=rel", "-cf"], None, "missing from the archive"),
    (["--no-recursion", "-cf"], None, "missing from the archive"),
])
def test_check_archive(trees, args, compression, expect):
    root, want = trees
    archive = str(root / "a.tar")
    subprocess.run(["tar"] + args + [archive, "-C", str(root / "src"), "tree"], check=True)
    problems = checks.check_archive(archive, want, str(root / "src"), "tree", compression)
    assert list(problems.groups) == ([expect] if expect else []), problems.text()


def test_check_archive_finds_changed_contents(trees):
    root, want = trees
    archive = str(root / "a.tar")
    subprocess.run(["tar", "-cf", archive, "-C", str(root / "src"), "tree"], check=True)
    rewrite(str(root / "src" / "tree"))
    problems = checks.check_archive(archive, want, str(root / "src"), "tree")
    assert list(problems.groups) == ["tar --diff complaint"], problems.text()


@pytest.mark.parametrize("text, expect", [
    ("a\nb/\nc\n", None),
    ("a\nb\n", "names not listed"),
    ("a\nb\nc\nd\n", "names listed that the archive lacks"),
    ("c\nb\na\n", "listing in another order or with repeats"),
])
def test_check_listing(text, expect):
    problems = checks.check_listing(text, ["a", "b", "c"])
    assert list(problems.groups) == ([expect] if expect else []), problems.text()
