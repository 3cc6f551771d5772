"""Shared fixtures of the end-to-end tests: the built binary and a runner for it."""
import os
import subprocess

import pytest

TAR_BIN = os.environ.get("TAR_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "dev", "tar")


class Result:
    def __init__(self, proc):
        self.rc = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def __repr__(self):
        return f"Result(rc={self.rc}, out={self.out[:400]!r}, err={self.err[:400]!r})"


def run_tar(*args, cwd=None, input=None, env=None, timeout=600, merged=False, preexec_fn=None):
    """Runs the binary with `args`; returns its status, stdout and stderr (bytes). With
    `merged`, stderr goes into the same pipe as stdout (to see the order of both)."""
    full_env = dict(os.environ)
    full_env.setdefault("TZ", "UTC")
    if env:
        full_env.update(env)
    proc = subprocess.run([TAR_BIN, *args], cwd=cwd, input=input, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                          env=full_env, timeout=timeout, preexec_fn=preexec_fn)
    return Result(proc)


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "large: entries of several GiB (slow, sparse archives); still part of every run")


@pytest.fixture
def tar():
    return run_tar


def pytest_configure(config):
    config.addinivalue_line("markers", "large: streams gigabytes (still part of every run)")
