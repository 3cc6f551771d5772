"""Shared fixtures of the end-to-end tests: the built binary and a runner for it.

Tests that need what the Windows platform lacks (symbolic links, devices, FIFOs, sockets,
POSIX permissions) carry @pytest.mark.posix_only("why") and are skipped there; where the
expectation itself differs, tests ask tarenv.on_windows() or tarenv.error_text().
"""
import os
import shutil
import subprocess
import tempfile

import pytest

from tarenv import TAR_BIN, on_windows

__all__ = ["TAR_BIN", "run_tar"]


class Result:
    def __init__(self, proc):
        self.rc = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def __repr__(self):
        return f"Result(rc={self.rc}, out={self.out[:400]!r}, err={self.err[:400]!r})"


def run_tar(*args, cwd=None, input=None, env=None, timeout=600, merged=False, preexec_fn=None):
    """Runs the binary with `args`; returns its status, stdout and stderr (bytes). With
    `merged`, stderr goes into the same pipe as stdout (to see the order of both). Without
    `cwd` it runs in an empty temporary directory, removed afterwards, so that nothing it
    makes lands in the source tree."""
    full_env = dict(os.environ)
    full_env.setdefault("TZ", "UTC")
    if env:
        full_env.update(env)
    scratch = tempfile.mkdtemp(prefix="tar-run-") if cwd is None else None
    try:
        proc = subprocess.run([TAR_BIN, *args], cwd=cwd if scratch is None else scratch,
                              input=input, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                              env=full_env, timeout=timeout, preexec_fn=preexec_fn)
    finally:
        if scratch is not None:
            shutil.rmtree(scratch, ignore_errors=True)
    return Result(proc)


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "large: entries of several GiB (slow, sparse archives); still part of every run")
    config.addinivalue_line(
        "markers", "posix_only(reason): needs what the Windows platform lacks; skipped there")


def pytest_collection_modifyitems(config, items):
    if not on_windows():
        return
    for item in items:
        marker = item.get_closest_marker("posix_only")
        if marker is not None:
            why = marker.args[0] if marker.args else "POSIX only"
            item.add_marker(pytest.mark.skip(reason=f"not on Windows: {why}"))


@pytest.fixture
def tar():
    return run_tar


@pytest.fixture
def out(tmp_path):
    """An empty directory to extract into."""
    path = tmp_path / "out"
    path.mkdir()
    return path
