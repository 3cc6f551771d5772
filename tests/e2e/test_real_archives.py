"""Real archives extract as GNU tar extracts them: the corpus that
scripts/fetch-real-archives.sh fetches (when it is there), and small archives that other
programs make here at test time, so that every run checks something."""
import glob
import os
import shutil
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "realworld"))
from compare_extraction import compare, differs, format_report  # noqa: E402
import sample_tree  # noqa: E402
from tarenv import TAR_BIN  # noqa: E402

CORPUS = os.environ.get("REAL_ARCHIVES") or os.path.join(HERE, "..", "..", "build",
                                                         "real-archives")
# This program reads plain and gzip input; each xz and bzip2 tarball has a plain copy.
CORPUS_FILES = sorted(p for pattern in ("*.tar", "*.tar.gz", "*.tgz")
                      for p in glob.glob(os.path.join(CORPUS, "**", pattern), recursive=True))

pytestmark = [pytest.mark.posix_only("links, FIFOs and permission bits"),
              pytest.mark.skipif(shutil.which("tar") is None, reason="no GNU tar to compare with")]


def check_same(archive, workdir):
    found, notes = compare(archive, TAR_BIN, "tar", workdir)
    if differs(found):
        pytest.fail(format_report(archive, found, notes), pytrace=False)


@pytest.mark.parametrize("archive", CORPUS_FILES or [None],
                         ids=lambda p: os.path.relpath(p, CORPUS) if p else "no-corpus")
def test_corpus_archive(archive, tmp_path):
    if archive is None:
        pytest.skip(f"no archives in {CORPUS}: scripts/fetch-real-archives.sh fetches them")
    check_same(archive, tmp_path)


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    root = sample_tree.make_tree(tmp_path_factory.mktemp("sample"))
    yield root
    os.chmod(os.path.join(root, "ro"), 0o755)


@pytest.mark.parametrize("maker", sorted(sample_tree.MAKERS))
def test_archive_made_here(maker, tree, tmp_path):
    if not sample_tree.available(maker):
        pytest.skip(f"no {sample_tree.NEEDS[maker]} to make the archive")
    archive = str(tmp_path / (maker + ".tar"))
    sample_tree.MAKERS[maker](tree, archive)
    check_same(archive, tmp_path)


@pytest.mark.skipif(not sample_tree.available("git-archive"), reason="no git")
def test_git_archive_made_here(tmp_path):
    archive = str(tmp_path / "git.tar")
    sample_tree.make_git_archive(str(tmp_path), archive)
    check_same(archive, tmp_path)
