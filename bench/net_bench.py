#!/usr/bin/env python3
"""Times this program reading remote archives from a local server (Python, one thread per
connection, ranges answered, ETag set; over http, or https with a test certificate authority
made with openssl), with hyperfine:

  stall     a server that sends part of the body and then nothing: time to failure with
            --timeout=2 (goal: about 2 s, never the default 60 s);
  resume    a server that breaks the first connection (and, in parallel, one chunk's) part
            way: the run resumes, and the bytes extracted have the sha256 of the local file's;
  parallel  a .tar.gz downloaded with --connections=1 against --connections=4, each
            connection throttled to --rate bytes per second (and --delay seconds before each
            answer), and the same without a limit (a fast local link must not get slower);
  hop       listing a plain tar of large entries: hopping over their data (a server that
            takes ranges) against streaming it (the same server without ranges): time and
            the body bytes the server sent; without a limit, and throttled as above.

Usage: bench/net_bench.py [--tar PATH] [--runs N] [--size MIB] [--rate BYTES] [--delay S]
                          [--https] [--only NAME,...]
"""
import argparse
import hashlib
import io
import json
import os
import shlex
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from range_server import RangeServer, serving  # noqa: E402
from tls_server import make_pki  # noqa: E402

MIB = 1 << 20


def write_tar(path, entries, mode="w"):
    """Writes a tar of (name, size) entries of random bytes (incompressible)."""
    with tarfile.open(path, mode, format=tarfile.GNU_FORMAT,
                      **({"compresslevel": 1} if mode == "w:gz" else {})) as tar:
        for name, size in entries:
            info = tarfile.TarInfo(name)
            info.size = size
            tar.addfile(info, io.BytesIO(os.urandom(size)))


def hyperfine(commands, runs, root, env, ignore_failure=False):
    """Runs hyperfine on {label: command}; returns {label: (median, min, max)} in seconds."""
    report = os.path.join(root, "hyperfine.json")
    argv = ["hyperfine", "-N", "-w", "1", "-r", str(runs), "--export-json", report]
    if ignore_failure:
        argv.append("-i")
    for label, command in commands.items():
        argv += ["-n", label, command]
    subprocess.run(argv, check=True, env=env, stdout=sys.stderr)
    with open(report) as f:
        results = json.load(f)["results"]
    return {r["command"]: (r["median"], r["min"], r["max"]) for r in results}


def bytes_of_one_run(server, argv, env):
    """Runs `argv` once; returns (status, stdout digest, body bytes the server sent)."""
    server.clear_log()
    proc = subprocess.run(argv, env=env, capture_output=True, timeout=600)
    return proc.returncode, hashlib.sha256(proc.stdout).hexdigest(), server.bytes_sent()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tar", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "release", "tar"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size", type=int, default=256, help="MiB of the archives")
    parser.add_argument("--rate", type=float, default=20e6,
                        help="bytes per second per connection of the throttled server")
    parser.add_argument("--delay", type=float, default=0.0,
                        help="seconds before each answer of the throttled server")
    parser.add_argument("--https", action="store_true")
    parser.add_argument("--only", default="stall,resume,parallel,hop")
    args = parser.parse_args()
    ours = os.path.abspath(args.tar)
    only = set(args.only.split(","))

    root = tempfile.mkdtemp(prefix="net-bench-", dir="/dev/shm")
    env = dict(os.environ)
    tls = None
    host = "127.0.0.1"
    if args.https:
        pki = make_pki(os.path.join(root, "pki"))
        tls = pki.server_context()
        env["SSL_CERT_FILE"] = pki.ca
    scheme = "https" if args.https else "http"
    size = args.size * MIB
    tgz = os.path.join(root, "big.tar.gz")
    write_tar(tgz, [(f"part{i}", 8 * MIB) for i in range(size // (8 * MIB))], "w:gz")
    plain = os.path.join(root, "large-entries.tar")
    entries = []
    for i in range(size // (8 * MIB)):
        entries += [(f"dir/large{i}", 8 * MIB - 1000), (f"dir/small{i}.txt", 1000)]
    write_tar(plain, entries)
    with open(tgz, "rb") as f:
        local_digest = hashlib.sha256(
            subprocess.run([ours, "-xOzf", "-"], stdin=f, capture_output=True,
                           check=True).stdout).hexdigest()
    figures = {}

    def url(server, name):
        return f"{scheme}://{host}:{server.port}/{name}"

    if "stall" in only:
        server = RangeServer(path=tgz, tls=tls, stall=lambda n, request: 100_000)
        with serving(server, address=host, port=0):
            times = hyperfine({"stall, --timeout=2": shlex.join(
                [ours, "tzf", url(server, "a.tar.gz"), "--timeout=2"])},
                min(args.runs, 3), root, env, ignore_failure=True)
        figures["stall"] = times

    if "resume" in only:
        # The first answer breaks after 1 MiB; in parallel also the chunk from 8 MiB.
        server = RangeServer(path=tgz, tls=tls, cut=lambda n, request: MIB if request.first in (
            None, 8 * MIB) else None)
        with serving(server, address=host, port=0):
            results = {}
            for connections in (1, 4):
                argv = [ours, "-xOzf", url(server, "a.tar.gz"), f"--connections={connections}"]
                status, digest, sent = bytes_of_one_run(server, argv, env)
                results[connections] = (status, digest == local_digest, sent)
            times = hyperfine({f"resume, --connections={c}": shlex.join(
                [ours, "-xOzf", url(server, "a.tar.gz"), f"--connections={c}"])
                for c in (1, 4)}, args.runs, root, env)
        figures["resume"] = {"times": times, "checks": results}

    if "parallel" in only:
        for label, rate, delay in (("throttled", args.rate, args.delay), ("unlimited", None, 0)):
            server = RangeServer(path=tgz, tls=tls, rate=rate, delay=delay)
            with serving(server, address=host, port=0):
                times = hyperfine({f"{label}, --connections={c}": shlex.join(
                    [ours, "tzf", url(server, "a.tar.gz"), f"--connections={c}"])
                    for c in (1, 2, 4, 8)}, args.runs, root, env)
            figures[f"parallel {label}"] = times

    if "hop" in only:
        results = {}
        for label, ranges, rate, delay in (
                ("hopping", True, None, 0), ("streamed", False, None, 0),
                ("hopping, throttled", True, args.rate, args.delay),
                ("streamed, throttled", False, args.rate, args.delay)):
            server = RangeServer(path=plain, tls=tls, accept_ranges=ranges, rate=rate,
                                 delay=delay)
            with serving(server, address=host, port=0, sndbuf=256 * 1024):
                argv = [ours, "tf", url(server, "a.tar")]
                status, digest, sent = bytes_of_one_run(server, argv, env)
                times = hyperfine({f"list, {label}": shlex.join(argv)}, args.runs, root, env)
            results[label] = {"status": status, "listing": digest, "sent": sent, "times": times}
        figures["hop"] = results

    print(f"archives: {os.path.getsize(tgz) / MIB:.0f} MiB .tar.gz, "
          f"{os.path.getsize(plain) / MIB:.0f} MiB .tar of {len(entries) // 2} entries of 8 MiB; "
          f"{scheme}; throttle {args.rate / 1e6:.0f} MB/s per connection, delay {args.delay} s")
    for name, value in figures.items():
        if name == "resume":
            for c, (status, same, sent) in value["checks"].items():
                print(f"resume --connections={c}: status {status}, sha256 "
                      f"{'same' if same else 'DIFFERENT'}, {sent / MIB:.1f} MiB sent")
            value = value["times"]
        if name == "hop":
            same = len({result["listing"] for result in value.values()}) == 1
            for label, result in value.items():
                median = list(result["times"].values())[0][0]
                print(f"list {label}: {result['sent'] / MIB:.1f} MiB sent, median "
                      f"{median * 1000:.0f} ms, status {result['status']}")
            print(f"listings {'the same' if same else 'DIFFERENT'}")
            continue
        for label, (median, low, high) in value.items():
            print(f"{label}: median {median * 1000:.0f} ms (min {low * 1000:.0f}, "
                  f"max {high * 1000:.0f})")
    subprocess.run(["rm", "-rf", root], check=False)


if __name__ == "__main__":
    main()
