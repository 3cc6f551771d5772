"""A run stopped by SIGINT, SIGTERM or SIGHUP: it ends as the signal ends it (the shell sees
128 + the signal), the file being extracted is kept and named as cut short, an archive being
written is left as it is, and a progress line on the terminal is erased."""
import os
import pty
import signal
import subprocess
import time

import pytest

from tarblock import end_of_archive, entry, header
from tarenv import TAR_BIN

pytestmark = pytest.mark.posix_only("signals")

BIG = 1 << 20  # the size the header of the file cut short announces
SENT = 40000  # of its data, what comes before the input stalls


def main_thread_waits_in(pid, what, seconds=20):
    """Waits until the process's main thread sleeps in the kernel function `what`."""
    deadline = time.monotonic() + seconds
    while what not in open(f"/proc/{pid}/wchan").read():
        assert time.monotonic() < deadline, f"tar never waited in {what}"
        time.sleep(0.01)


def start_stalled(args, cwd, stderr=subprocess.PIPE):
    """Starts tar reading an archive from a pipe that gives a small file, then the header
    and the first SENT bytes of a large one, then nothing more (the pipe stays open).
    Returns the process once it waits for more, and the pipe's writing end."""
    proc = subprocess.Popen([TAR_BIN, *args, "-f", "-"], cwd=cwd, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=stderr,
                            env=dict(os.environ, TZ="UTC"))
    proc.stdin.write(entry(b"small", b"s" * 100) + header(name=b"big", size=BIG) +
                     b"b" * SENT)
    proc.stdin.flush()
    main_thread_waits_in(proc.pid, "pipe_read")
    return proc


@pytest.mark.parametrize("number", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
@pytest.mark.parametrize("threads", ["1", "4"])
def test_extraction_stopped_keeps_and_names_the_file_cut_short(tmp_path, number, threads):
    proc = start_stalled(["-x", f"--threads={threads}"], tmp_path)
    proc.send_signal(number)
    out, err = proc.communicate(timeout=30)
    proc.stdin.close()
    assert proc.returncode == -number
    assert out == b""
    assert err == b"tar: big: extraction interrupted, file incomplete\n"
    assert (tmp_path / "small").read_bytes() == b"s" * 100
    assert 0 < (tmp_path / "big").stat().st_size < BIG


def test_listing_stopped_ends_quietly_with_the_signal(tmp_path):
    proc = start_stalled(["-tv"], tmp_path)
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=30)
    proc.stdin.close()
    assert proc.returncode == -signal.SIGINT
    assert out.startswith(b"-rw-r--r-- 0/0") and b"small\n" in out
    assert err == b""


def test_shell_sees_128_and_the_signal(tmp_path):
    # The signal's own status, as a shell reports it: 130 for SIGINT, 143 for SIGTERM.
    script = (f"mkfifo p; {TAR_BIN} -xf p & pid=$!; exec 3>p; sleep 0.3; "
              "kill -TERM $pid; wait $pid; echo $?")
    done = subprocess.run(["sh", "-c", script], cwd=tmp_path, capture_output=True, timeout=60)
    assert done.stdout == b"143\n"


def test_create_to_a_stalled_pipe_leaves_what_was_written(tmp_path):
    (tmp_path / "data").write_bytes(os.urandom(1 << 20))
    read_end, write_end = os.pipe()
    proc = subprocess.Popen([TAR_BIN, "-cf", "-", "data"], cwd=tmp_path, stdout=write_end,
                            stderr=subprocess.PIPE)
    os.close(write_end)
    main_thread_waits_in(proc.pid, "pipe_write")
    proc.send_signal(signal.SIGTERM)
    err = proc.stderr.read()
    assert proc.wait(timeout=30) == -signal.SIGTERM
    written = b""
    while chunk := os.read(read_end, 1 << 16):
        written += chunk
    os.close(read_end)
    proc.stderr.close()
    assert err == b""
    assert written[:4] == b"data" and 0 < len(written) < (1 << 20)


def test_progress_line_is_erased(tmp_path):
    master, slave = pty.openpty()
    proc = start_stalled(["-x", "--threads=1"], tmp_path, stderr=slave)
    os.close(slave)
    # The line shows once the run has lasted a second, at the next buffer.
    time.sleep(1.1)
    proc.stdin.write(b"b" * 20000)
    proc.stdin.flush()
    seen = b""
    while b"\r\x1b[K" not in seen:
        seen += os.read(master, 4096)
    main_thread_waits_in(proc.pid, "pipe_read")
    proc.send_signal(signal.SIGINT)
    assert proc.wait(timeout=30) == -signal.SIGINT
    proc.stdin.close()
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    last_line = seen.rsplit(b"\r\x1b[K", 1)[1]
    assert last_line == b"tar: big: extraction interrupted, file incomplete\r\n"
