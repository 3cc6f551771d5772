"""The progress line: only on a terminal, only once a run has lasted a second, erased at the
end, and never with a listing on the same terminal or with --no-progress."""
import io
import os
import pty
import subprocess
import threading
import time
import zipfile

import pytest

from tarblock import end_of_archive, entry
from tarenv import TAR_BIN

pytestmark = pytest.mark.posix_only("pseudo-terminals")

ERASE = b"\r\x1b[K"


def slow_archive(fifo, seconds, blocks=None):
    """Writes an archive of 64 files (or the pieces `blocks`) into `fifo` over about
    `seconds` seconds."""
    if blocks is None:
        blocks = [entry(b"f%02d" % i, b"x" * 4000) for i in range(64)] + [end_of_archive()]
    with open(fifo, "wb") as f:
        for block in blocks:
            f.write(block)
            f.flush()
            time.sleep(seconds / len(blocks))


def run_with_terminal(args, cwd, seconds, stdout_terminal=False, blocks=None):
    """Runs the program with standard error (and maybe output) on a pseudo-terminal while
    the archive arrives slowly through a FIFO; returns (status, terminal bytes, stdout)."""
    fifo = cwd / "slow.tar"
    os.mkfifo(fifo)
    writer = threading.Thread(target=slow_archive, args=(fifo, seconds, blocks))
    writer.start()
    master, slave = pty.openpty()
    out = slave if stdout_terminal else subprocess.PIPE
    proc = subprocess.Popen([TAR_BIN, args[0], str(fifo), *args[1:]], cwd=cwd, stdout=out,
                            stderr=slave, env=dict(os.environ, TZ="UTC"))
    os.close(slave)
    seen = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    stdout = proc.stdout.read() if proc.stdout else b""
    rc = proc.wait(timeout=60)
    writer.join(timeout=60)
    os.close(master)
    return rc, seen, stdout


def test_a_slow_extraction_shows_the_line_and_erases_it(tmp_path):
    rc, seen, _ = run_with_terminal(["xf"], tmp_path, 2.5)
    assert rc == 0
    assert ERASE in seen and b"/s" in seen
    # Redrawn in place, at most ten times a second, and gone at the end.
    assert 1 <= seen.count(ERASE) <= 40
    assert seen.endswith(ERASE)
    assert (tmp_path / "f63").read_bytes() == b"x" * 4000


def test_a_slow_zip_shows_the_line_too(tmp_path):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as archive:
        for i in range(64):
            archive.writestr("f%02d" % i, b"x" * 4000)
    data = data.getvalue()
    pieces = [data[i:i + 1024] for i in range(0, len(data), 1024)]
    rc, seen, _ = run_with_terminal(["xf"], tmp_path, 2.5, blocks=pieces)
    assert rc == 0
    assert ERASE in seen and seen.endswith(ERASE)
    assert (tmp_path / "f63").read_bytes() == b"x" * 4000


@pytest.mark.parametrize("args,stdout_terminal", [
    (["xf", "--no-progress"], False),
    (["xvf"], True),   # the names go to the same terminal
    (["tf"], True),
])
def test_no_line_when_turned_off_or_listing_on_the_terminal(tmp_path, args, stdout_terminal):
    rc, seen, _ = run_with_terminal(args, tmp_path, 2.0, stdout_terminal)
    assert rc == 0
    assert ERASE not in seen


def test_a_listing_elsewhere_keeps_the_line(tmp_path):
    rc, seen, stdout = run_with_terminal(["tf"], tmp_path, 2.0, stdout_terminal=False)
    assert rc == 0
    assert ERASE in seen
    assert stdout.count(b"\n") == 64


def test_nothing_on_standard_error_when_it_is_no_terminal(tmp_path):
    fifo = tmp_path / "slow.tar"
    os.mkfifo(fifo)
    writer = threading.Thread(target=slow_archive, args=(fifo, 2.0))
    writer.start()
    r = subprocess.run([TAR_BIN, "xf", str(fifo)], cwd=tmp_path, capture_output=True, timeout=60)
    writer.join(timeout=60)
    assert (r.returncode, r.stderr) == (0, b"")


def test_a_quick_run_shows_nothing(tmp_path):
    rc, seen, _ = run_with_terminal(["xf"], tmp_path, 0.1)
    assert (rc, seen) == (0, b"")
