"""`cmake --install`: the program and its manual page, under their installed name."""
import gzip
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import TAR_BIN

BUILD_DIR = Path(TAR_BIN).resolve().parent
PAGE = Path(os.environ.get("TAR_MANUAL") or BUILD_DIR / "docs" / "tinytar.1")
NAME = PAGE.stem  # tinytar, or tar when configured with TAR_INSTALL_AS_TAR


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    cmake = os.environ.get("CMAKE_COMMAND") or shutil.which("cmake")
    if cmake is None:
        pytest.skip("cmake is not installed")
    root = tmp_path_factory.mktemp("install") / "usr"
    subprocess.run([cmake, "--install", str(BUILD_DIR), "--prefix", str(root)],
                   check=True, capture_output=True)
    return root


def test_installs_exactly_the_program_and_its_page(prefix):
    installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if not p.is_dir())
    page = f"share/man/man1/{NAME}.1.gz" if shutil.which("gzip") else f"share/man/man1/{NAME}.1"
    assert installed == sorted([f"bin/{NAME}", page])


def test_installed_program_runs(prefix, tmp_path):
    program = prefix / "bin" / NAME
    assert os.access(program, os.X_OK)
    (tmp_path / "d").mkdir()
    (tmp_path / "d" / "f.txt").write_bytes(b"hello\n")
    subprocess.run([program, "cf", "a.tar", "d"], cwd=tmp_path, check=True)
    listing = subprocess.run([program, "tf", "a.tar"], cwd=tmp_path, check=True,
                             capture_output=True).stdout
    assert listing == b"d/\nd/f.txt\n"
    usage = subprocess.run([program], capture_output=True)
    assert usage.returncode == 1 and usage.stderr.startswith(b"usage: tar ")


def test_installed_page_is_the_built_one(prefix):
    page = prefix / "share" / "man" / "man1" / f"{NAME}.1.gz"
    if not page.exists():
        page = page.with_suffix("")
        assert page.read_bytes() == PAGE.read_bytes()
        return
    assert gzip.decompress(page.read_bytes()) == PAGE.read_bytes()
    man = shutil.which("man")
    if man is not None:
        text = subprocess.run([man, "-l", str(page)], capture_output=True, text=True,
                              env=dict(os.environ, MANWIDTH="80", LC_ALL="C"), check=True).stdout
        assert f"{NAME} - create, extract and list tar archives" in " ".join(text.split())
