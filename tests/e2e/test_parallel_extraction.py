"""Extraction with writer threads gives exactly what the sequential extraction gives: the
same tree (modes, times, link targets, names that share an inode), the same standard output
and error in the same order, the same status. Each archive is extracted with --threads=1
and with --threads=8 into the same fresh directory and the two outcomes are compared (see
thread_twin.py); the tables of the other extraction tests run through the same comparison.
"""
import json
import os
import random
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

import pytest

from tarblock import data_blocks, end_of_archive, entry, header
from tarenv import PROGRAM, TAR_BIN, on_windows
from thread_twin import compare_runs

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")

# What runs the program: itself, or the runner of the Windows program (under wine).
RUNNER = TAR_BIN if on_windows() else PROGRAM

# The extraction tests whose every run of the program is made twice and compared; for the
# Windows program, those of its suite that extract.
if on_windows():
    MODULES = ["test_windows_paths.py", "test_platform_differences.py", "test_long_paths.py",
               "test_windows_links.py", "test_compressed.py"]
else:
    MODULES = ["test_extract_entry.py", "test_extract_hostile.py",
               "test_extract_hostile_links.py", "test_extract_letters.py",
               "test_extract_links.py", "test_extract_modes.py", "test_extract_beneath.py",
               "test_faults.py", "test_sparse.py", "test_overwrite_policies.py",
               "test_absolute_names.py"]
# Tests whose runs race another process have no one outcome to compare.
RACING = "not test_the_tree_changing_during_the_run"


@pytest.fixture
def twin():
    """A program that runs each extraction twice through thread_twin.py, and the file that
    collects what differed; both where any user may reach them (some tests run the program
    as another user)."""
    folder = tempfile.mkdtemp(prefix="tar-twin-")
    os.chmod(folder, 0o755)
    log = os.path.join(folder, "differences")
    with open(log, "w"):
        pass
    os.chmod(log, 0o666)
    # Named as the program is, so that the tests it runs expect what that platform does.
    script = os.path.join(folder, "tar.exe" if on_windows() else "tar")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nexec /usr/bin/python3 %s --twin-bin %s --twin-log %s \"$@\"\n" % (
            shlex.quote(os.path.join(HERE, "thread_twin.py")), shlex.quote(RUNNER),
            shlex.quote(log)))
    os.chmod(script, 0o755)
    yield script, log
    shutil.rmtree(folder, ignore_errors=True)


@pytest.mark.parametrize("module", MODULES)
def test_extraction_tests_run_alike_with_threads(module, twin):
    script, log = twin
    # A temporary directory of the inner run's own: pytest's shared one is cleaned by each
    # run that starts, and another run starting meanwhile could take this run's away.
    inner = tempfile.mkdtemp(prefix="twin-")
    try:
        r = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                            "--basetemp", inner, "-k", RACING, module],
                           cwd=HERE, env=dict(os.environ, TAR_BIN=script, TAR_WRAPPER=""),
                           capture_output=True,
                           text=True, timeout=1200)
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", inner], check=False)
        shutil.rmtree(inner, ignore_errors=True)
    with open(log) as f:
        differences = [json.loads(line) for line in f]
    assert differences == []
    assert r.returncode == 0, r.stdout[-4000:]


def compare(tmp_path, archive_bytes, letters=("xf", "xvUf"), root_time=True):
    """The differences of the two extractions of `archive_bytes`, for each letter word (the
    verbose one with standard error in the same pipe as the listing, to see their order)."""
    archive = tmp_path / "archive"
    archive.write_bytes(archive_bytes)
    found = []
    for word in letters:
        dest = tmp_path / "dest"
        if dest.exists():
            subprocess.run(["chmod", "-R", "u+rwx", str(dest)], check=False)
            subprocess.run(["rm", "-rf", str(dest)], check=True)
        dest.mkdir()
        diffs, _ = compare_runs(RUNNER, [word, str(archive)], str(dest), str(dest),
                                merged="v" in word, root_time=root_time)
        found += [f"{word}: {d}" for d in diffs]
    return found


def cuts(data):
    """The archive and copies cut short inside it: in headers, in data, at block ends."""
    yield data
    for at in sorted({len(data) // 3, len(data) // 2, (2 * len(data)) // 3, len(data) - 700}):
        if 0 < at < len(data):
            yield data[:at]


@pytest.fixture(scope="module")
def fuzz_inputs(tmp_path_factory):
    """The fuzz regression inputs and the seeds fuzz/make_corpus.sh makes for extraction."""
    out = tmp_path_factory.mktemp("seeds")
    subprocess.run(["bash", os.path.join(ROOT, "fuzz", "make_corpus.sh"), str(out)], check=True,
                   capture_output=True, timeout=600)
    paths = []
    for base in (os.path.join(ROOT, "fuzz", "regressions"), str(out / "extract")):
        for dirpath, _, files in os.walk(base):
            paths += [os.path.join(dirpath, f) for f in sorted(files)]
    assert len(paths) > 20
    return paths


@pytest.mark.posix_only("some thousand runs: too slow under wine")
def test_fuzz_inputs_extract_alike(fuzz_inputs, tmp_path):
    found = []
    for path in fuzz_inputs:
        with open(path, "rb") as f:
            data = f.read()
        for piece in cuts(data):
            found += [f"{os.path.basename(path)} ({len(piece)} bytes) {d}"
                      for d in compare(tmp_path, piece)]
    assert found == []


# ---- archives made to collide --------------------------------------------------------------

def _dir(name, mode=0o755, mtime=1000000000):
    return header(name=name, typeflag=b"5", mode=mode, mtime=mtime)


def _sym(name, target):
    return header(name=name, typeflag=b"2", linkname=target, mode=0o777)


def _hard(name, target):
    return header(name=name, typeflag=b"1", linkname=target)


def _fifo(name):
    return header(name=name, typeflag=b"6", mode=0o644)


def colliding_archive(seed):
    """Entries that step on each other's names: files over files and links, directories over
    files, links to files still being written, names that differ in case or trailing dots,
    names through links, files large enough to be written in pieces."""
    rnd = random.Random(seed)
    names = [b"a", b"A", b"b", b"b.", b"d", b"d/x", b"d/X", b"d/e", b"d/e/f", b"l", b"l/y",
             b"n\xc3\xa9", b"ne\xcc\x81", b"p~1", b"q/r/s"]
    parts = []
    for i in range(60):
        name = rnd.choice(names)
        kind = rnd.random()
        if kind < 0.5:
            size = rnd.choice([0, 5, 511, 4000, 70000, 300000])
            data = bytes([65 + i % 26]) * size
            parts.append(entry(name, data, mode=rnd.choice([0o644, 0o600, 0o755]),
                               mtime=1100000000 + i))
        elif kind < 0.65:
            parts.append(_dir(name, mode=rnd.choice([0o755, 0o700, 0o555]), mtime=1000000000 + i))
        elif kind < 0.78:
            parts.append(_sym(name, rnd.choice([b"d", b"d/e", b"..", b"/tmp", b"a", b"nowhere"])))
        elif kind < 0.9:
            parts.append(_hard(name, rnd.choice(names)))
        else:
            parts.append(_fifo(name))
    return b"".join(parts) + end_of_archive()


@pytest.mark.parametrize("seed", range(12))
def test_colliding_entries_extract_alike(tmp_path, seed):
    assert compare(tmp_path, colliding_archive(seed), letters=("xf", "xvf", "xUf", "xkf", "xpmf")) == []


def test_a_tree_of_many_files_extracts_alike(tmp_path):
    parts = []
    for d in range(40):
        parts.append(_dir(b"t%d/" % d, mtime=1000000000 + d))
        for f in range(30):
            size = (d * 131 + f * 977) % 20000
            parts.append(entry(b"t%d/f%d" % (d, f), bytes([d + f & 0xFF]) * size,
                               mtime=1100000000 + f))
        parts.append(_hard(b"t%d/h" % d, b"t%d/f0" % d))
        parts.append(_sym(b"t%d/s" % d, b"f1"))
    parts.append(entry(b"big", bytes(range(256)) * 8192))
    assert compare(tmp_path, b"".join(parts) + end_of_archive()) == []


# ---- fatal failures part way ----------------------------------------------------------------
# A run that ends at an entry leaves what a run without writer threads leaves: nothing of the
# entries behind it, whether a writer or the reader would have made them.

BIG = bytes(range(256)) * (3 * 4096)  # 3 MiB: past the file size limit below
SMALL = b"small\n" * 1000


def _fatal_layouts():
    """Archives with a file that cannot be written whole at several places, each followed by
    entries of every kind (files, directories, parents made on the way, links to it and to
    others, symbolic links, FIFOs)."""
    after = [entry(b"B", SMALL), _dir(b"D/"), _hard(b"L", b"A"), _sym(b"S", b"A"),
             entry(b"P/Q/f", SMALL), _hard(b"M", b"B0"), _fifo(b"F"), entry(b"C", BIG[:70000])]
    before = [entry(b"B%d" % i, SMALL) for i in range(6)] + [_dir(b"E/"), entry(b"E/x", SMALL)]
    return {
        "first": [entry(b"A", BIG), entry(b"B0", SMALL)] + after,
        "middle": before + [entry(b"A", BIG)] + after,
        "last-but-links": before + [entry(b"A", BIG), _hard(b"L", b"A"), _sym(b"S", b"A")],
        "two-large": before + [entry(b"A", BIG), entry(b"A2", BIG)] + after,
    }


@pytest.fixture
def no_sigxfsz():
    """The file size limit makes writes fail (EFBIG) rather than end the process."""
    old = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    yield
    signal.signal(signal.SIGXFSZ, old)


@pytest.mark.posix_only("a file size limit of the process: wine's own files take it too")
@pytest.mark.parametrize("layout", sorted(_fatal_layouts()))
def test_a_file_size_limit_ends_both_runs_alike(tmp_path, no_sigxfsz, layout):
    archive = tmp_path / "archive"
    archive.write_bytes(b"".join(_fatal_layouts()[layout]) + end_of_archive())
    dest = tmp_path / "dest"
    dest.mkdir()
    # Files already there stay as they were behind the failure, whether replaced or not.
    for name in ("B", "B5", "C"):
        (dest / name).write_bytes(b"there before\n")
        os.utime(dest / name, (1000000000, 1000000000))
    found = []
    # The writers race the reader: a few runs each.
    for word in ("xf", "xvf", "xUf") * 3:
        diffs, (rc, _, err) = compare_runs("prlimit", ["--fsize=1048576", PROGRAM, word,
                                                       str(archive)], str(dest), str(dest),
                                           root_time=False)
        assert rc == 1 and b"short write: A: File too large" in err
        found += [f"{word}: {d}" for d in diffs]
    assert found == []


@pytest.mark.posix_only("a tmpfs mounted for the run, and the program run without wine")
def test_a_disk_that_fills_ends_both_runs_alike(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("mounting a small file system needs root")
    point = tmp_path / "disk"
    point.mkdir()
    # Large enough that the writers are at work before it fills.
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=24m", "tmpfs", str(point)],
                       capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs: {r.stderr.strip()}")
    try:
        many = [entry(b"m/%d" % i, bytes([i % 251]) * (70000 + i)) for i in range(400)]
        archives = {
            "in-many-files": many + [_dir(b"D/"), _sym(b"S", b"m/0"), _hard(b"L", b"m/1")],
            "in-a-large-file": many[:150] + [entry(b"A", BIG * 5)] + [
                _dir(b"D/"), _hard(b"L", b"m/1"), entry(b"B", SMALL)],
        }
        archive = tmp_path / "archive"
        found = []
        for name, parts in archives.items():
            archive.write_bytes(b"".join(parts) + end_of_archive())
            for word in ("xf", "xvf") * 2:
                subprocess.run(["find", str(point), "-mindepth", "1", "-delete"], check=True)
                diffs, (rc, _, _) = compare_runs(RUNNER, [word, str(archive)], str(point),
                                                 str(point), root_time=False)
                assert rc != 0
                found += [f"{name} {word}: {d}" for d in diffs]
        assert found == []
    finally:
        if subprocess.run(["umount", str(point)], timeout=30).returncode != 0:
            subprocess.run(["umount", "-l", str(point)], timeout=30)


@pytest.mark.posix_only("wine writes notes of its own to standard error at random")
def test_a_cut_archive_ends_both_runs_alike(tmp_path):
    parts = _fatal_layouts()["middle"]
    data = b"".join(parts)
    ends = [0]
    for p in parts:
        ends.append(ends[-1] + len(p))
    # Inside headers, inside the large file's data, at block ends, in the entries behind it.
    places = sorted({e + d for e in ends[1:-1] for d in (0, 100)} |
                    {ends[8] + 512 + len(BIG) // k for k in (5, 2)} | {len(data) - 700})
    found = []
    for at in places:
        found += [f"cut at {at} {d}" for d in compare(tmp_path, data[:at],
                                                          letters=("xf", "xvUf", "xvf"),
                                                          root_time=False)]
    assert found == []
