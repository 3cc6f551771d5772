"""Runs of the program paused at a known point, for tests that change the tree meanwhile."""
import contextlib
import fcntl
import os
import subprocess
import time

from conftest import TAR_BIN


@contextlib.contextmanager
def paused_at_first_listing_line(args, cwd):
    """Runs `tar cv...` with its standard output a full pipe, so that it stops in its first
    listing line: after reading that entry's attributes (and, with --threads=1, before opening
    it: files read ahead may already be open and read). The body changes
    the tree; then the run goes on. Yields a dict that gets rc, out (the listing) and err."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETFL, os.O_NONBLOCK)
    filled = 0
    with contextlib.suppress(BlockingIOError):
        while True:
            filled += os.write(write_end, b"\0" * 4096)
    fcntl.fcntl(write_end, fcntl.F_SETFL, 0)
    proc = subprocess.Popen([TAR_BIN, *args], cwd=cwd, stdout=write_end,
                            stderr=subprocess.PIPE, env={**os.environ, "TZ": "UTC"})
    os.close(write_end)
    result = {}
    try:
        deadline = time.monotonic() + 30
        while "pipe_write" not in open(f"/proc/{proc.pid}/wchan").read():
            assert proc.poll() is None, "tar ended before its first listing line"
            assert time.monotonic() < deadline, "tar did not stop in its listing"
            time.sleep(0.01)
        yield result
    finally:
        with os.fdopen(read_end, "rb") as stdout:
            out = stdout.read()
        result["err"] = proc.stderr.read()
        result["rc"] = proc.wait(timeout=60)
        proc.stderr.close()
    result["out"] = out[filled:]
