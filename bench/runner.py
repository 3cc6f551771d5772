"""Running tools: once under watch (exit status, peak memory, CPU time, threads seen, output
kept for the check) and many times under hyperfine (wall-time statistics). Every run is bounded
by a time-out; a run that overstays is killed with its whole process group."""
import json
import os
import shlex
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass, field


@dataclass
class Watched:
    """What one watched run of a tool did."""
    status: int | None = None  # exit status; None when killed for the time-out
    signal: int = 0  # the signal that ended it, if one did
    wall: float = 0.0
    cpu: float = 0.0  # user + system seconds, the tool's and its children's
    max_rss_kib: int = 0  # of the largest process of the tool's process tree
    threads_seen: int = 0  # most threads seen at once in the tool's process tree
    stdout: str = ""
    stderr: str = ""


def sh_prepare(prepare, timeout):
    """Runs a preparation command line (a shell command); raises on failure."""
    subprocess.run(["sh", "-c", prepare], check=True, timeout=timeout)


def _session_pids(sid):
    """The processes of session sid (the tool and every process it started)."""
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[3]) == sid:  # the session field, after state, ppid and pgrp
                pids.append(int(name))
        except (OSError, IndexError, ValueError):
            pass
    return pids


def _threads(pids):
    n = 0
    for p in pids:
        try:
            n += len(os.listdir(f"/proc/{p}/task"))
        except OSError:
            pass
    return n


def _kill_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def watch(argv, timeout, prefix=()):
    """Runs argv once under /usr/bin/time (whose own small process, not ours, is what the
    tool is forked from, so that its peak memory is its own) in a session of its own, sampling
    the threads of the session every millisecond or so. prefix (such as a taskset call) goes
    before it all."""
    result = Watched()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as stats:
        start = time.monotonic()
        proc = subprocess.Popen(list(prefix) + ["/usr/bin/time", "-f", "%x %M", "-o",
                                                stats.name] + list(argv),
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                start_new_session=True)
        pids, sample, timed_out = [], 0, False
        while True:
            pid, wstatus, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() - start > timeout:
                _kill_group(proc.pid)
                pid, wstatus, usage = os.wait4(proc.pid, 0)
                timed_out = True
                break
            # Look for new processes often at first, then now and then: scanning /proc costs.
            if sample < 20 or sample % 16 == 0:
                pids = [p for p in _session_pids(proc.pid) if p != proc.pid]
            result.threads_seen = max(result.threads_seen, _threads(pids))
            sample += 1
            time.sleep(0.001)
        result.wall = time.monotonic() - start
        proc.returncode = 0  # reaped above; keep Popen from waiting again
        lines = stats.read().splitlines()
        if not timed_out and lines:
            for line in lines[:-1]:
                if line.startswith("Command terminated by signal"):
                    result.signal = int(line.split()[-1])
            status, rss = lines[-1].split()
            result.status = 128 + result.signal if result.signal else int(status)
            result.max_rss_kib = int(rss)
        elif not timed_out:
            result.status = os.waitstatus_to_exitcode(wstatus)
        result.cpu = usage.ru_utime + usage.ru_stime  # time's own share is next to nothing
        result.threads_seen = max(result.threads_seen, 1)
        out.seek(0)
        err.seek(0)
        result.stdout = out.read().decode(errors="replace")
        result.stderr = err.read().decode(errors="replace")
    return result


@dataclass
class Timed:
    """Wall-time statistics of the timed runs, and the mean CPU time per run."""
    median: float = 0.0
    mean: float = 0.0
    stddev: float = 0.0
    minimum: float = 0.0
    maximum: float = 0.0
    user: float = 0.0
    system: float = 0.0
    times: list = field(default_factory=list)
    error: str = ""


def hyperfine(argv, prepare, runs, timeout, prefix=()):
    """Times argv with hyperfine (no shell, output to /dev/null, one warm-up run), with the
    preparation command line run before each run. prefix (such as a taskset call) goes before
    hyperfine, so that the runs and their preparations inherit it. Gives up after `timeout`
    seconds per run."""
    with tempfile.NamedTemporaryFile(suffix=".json") as f:
        args = list(prefix) + [
            "hyperfine", "--shell=none", "--output=null", "--style", "none", "--runs",
            str(runs), "--warmup", "1", "--export-json", f.name]
        if prepare:
            args += ["--prepare", shlex.join(["sh", "-c", prepare])]
        args.append(shlex.join(argv))
        proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True, start_new_session=True)
        try:
            _, err = proc.communicate(timeout=timeout * (runs + 1))
        except subprocess.TimeoutExpired:
            _kill_group(proc.pid)
            proc.communicate()
            return Timed(error=f"timed out (more than {timeout} s a run)")
        if proc.returncode != 0:
            lines = [l for l in err.splitlines() if l.strip()]
            return Timed(error="hyperfine failed: " + (lines[-1] if lines else "no message"))
        r = json.load(open(f.name))["results"][0]
        return Timed(median=r["median"], mean=r["mean"], stddev=r["stddev"] or 0.0,
                     minimum=r["min"], maximum=r["max"], user=r["user"], system=r["system"],
                     times=r["times"])
