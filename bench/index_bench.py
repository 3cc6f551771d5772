#!/usr/bin/env python3
"""One member out of a large remote .tar.gz, with and without the archive's index.

Builds a .tar.gz of generated files (default 1 GiB before compression, gzip -6) on tmpfs,
writes its index with `--make-index`, and serves both from a local HTTP server (Python's,
threaded; it answers `Range` requests and notes what it was asked) on 127.0.0.1, each answer
delayed by --delay milliseconds to stand for a network's round trip. Then extracts one member
near the end with `tar xOf URL MEMBER`, once with the index beside the archive and once
without, several times each, and prints for both the median wall time and the bytes the
server sent (of the archive, and of the index: its head and the one window used), and the
ratios.

Usage: bench/index_bench.py [--tar PATH] [--size MIB] [--runs N] [--delay MS]
"""
import argparse
import gzip
import io
import os
import random
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from ranged_files import range_server  # noqa: E402

FILE_SIZE = 256 * 1024


def build(path, size_mib, random_every):
    """A .tar.gz of `size_mib` MiB of files, one in `random_every` random bytes (which no
    window of the index compresses), the others text; returns the name of a member near its
    end."""
    rng = random.Random(1)
    count = size_mib * 1024 * 1024 // FILE_SIZE
    last = None
    with gzip.open(path, "wb", compresslevel=6) as out:
        with tarfile.open(fileobj=out, mode="w|", format=tarfile.GNU_FORMAT) as tar:
            words = [b"%x" % rng.getrandbits(32) for _ in range(4096)]
            for i in range(count):
                if i % random_every == 0:
                    data = rng.randbytes(FILE_SIZE)
                else:
                    data = b" ".join(rng.choice(words) for _ in range(FILE_SIZE // 8))[:FILE_SIZE]
                info = tarfile.TarInfo(f"data/{i // 100:04d}/file{i:06d}")
                info.size = len(data)
                info.mtime = 1_700_000_000
                tar.addfile(info, io.BytesIO(data))
                if i == count - 3:
                    last = info.name
    return last


def sent_bytes(requests, files, only=None):
    total = 0
    for path, asked in requests:
        if (only is not None and path != only) or path not in files:
            continue  # another path, or one the server did not have
        data = files[path]
        if asked and asked.startswith("bytes=") and asked[6:].split("-")[1]:
            first, last = asked[6:].split("-")
            total += int(last) - int(first) + 1
        elif asked and asked.startswith("bytes="):
            total += len(data) - int(asked[6:].split("-")[0])
        else:
            total += len(data)
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tar", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "release", "tar"))
    parser.add_argument("--size", type=int, default=1024, help="MiB before compression")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--delay", type=float, default=20.0, help="ms per answer")
    parser.add_argument("--random", type=int, default=2,
                        help="one file in this many is random bytes (the rest text)")
    args = parser.parse_args()
    tar = os.path.abspath(args.tar)
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=base) as work:
        archive = os.path.join(work, "big.tar.gz")
        print(f"building {args.size} MiB of files into {archive} ...", flush=True)
        member = build(archive, args.size, args.random)
        started = time.monotonic()
        subprocess.run([tar, "--make-index", "-f", archive], check=True)
        made = time.monotonic() - started
        with open(archive, "rb") as f:
            data = f.read()
        with open(archive + ".index", "rb") as f:
            index = f.read()
        print(f"archive {len(data)} bytes, index {len(index)} bytes, made in {made:.2f} s")
        results = {}
        for label, files in (("with index", {"/big.tar.gz": data, "/big.tar.gz.index": index}),
                             ("without index", {"/big.tar.gz": data})):
            with range_server(files, address="127.0.0.1", port=0,
                              delay=args.delay / 1000) as server:
                url = f"http://127.0.0.1:{server.server_address[1]}/big.tar.gz"
                times = []
                for _ in range(args.runs):
                    server.requests.clear()
                    started = time.monotonic()
                    proc = subprocess.run([tar, "xOf", url, member], capture_output=True)
                    times.append(time.monotonic() - started)
                    if proc.returncode != 0 or len(proc.stdout) != FILE_SIZE:
                        sys.exit(f"{label}: failed: {proc.stderr.decode()}")
                    sent = sent_bytes(server.requests, files)
                    of_archive = sent_bytes(server.requests, files, "/big.tar.gz")
                results[label] = (statistics.median(times), sent, of_archive,
                                  len(server.requests))
        for label, (seconds, sent, of_archive, requests) in results.items():
            print(f"{label:14} {seconds:8.3f} s  {sent:12d} bytes sent ({of_archive} of the "
                  f"archive, {sent - of_archive} of the index)  {requests} requests")
        with_time, with_sent, with_archive, _ = results["with index"]
        without_time = results["without index"][0]
        print(f"time ratio {with_time / without_time:.4f}; bytes sent "
              f"{100 * with_sent / len(data):.3f}% of the archive's size, of which the "
              f"archive's own {100 * with_archive / len(data):.3f}%")


if __name__ == "__main__":
    main()
