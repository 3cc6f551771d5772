#!/usr/bin/env python3
"""The size of a seekable archive (--seekable) against the default output of the same level,
for gzip, xz and zstd, on the benchmark's tree (a copy of a source tree, bench/dataset.py),
with the time of each run and the pieces it has. The goal: at most 3% larger.

Usage: bench/seekable_sizes.py [--ours build/release/tar] [--root DIR] [--tree /usr/include]
"""
import argparse
import os
import struct
import subprocess
import sys
import time
import zlib

import dataset

FORMATS = {"gzip": ["-z"], "xz": ["-J"], "zstd": ["--zstd"]}


def pieces(fmt, path):
    """How many independent pieces the archive has, as the format's own tool counts them."""
    if fmt == "xz":
        out = subprocess.run(["xz", "--robot", "-l", path], capture_output=True, text=True,
                             check=True).stdout
        return sum(int(line.split("\t")[2]) for line in out.splitlines()
                   if line.startswith("file\t"))
    with open(path, "rb") as f:
        data = f.read()
    if fmt == "zstd":
        if struct.unpack("<I", data[-4:])[0] != 0x8F92EAB1:
            return 1
        return struct.unpack("<I", data[-9:-5])[0]
    count = 0
    while data:
        d = zlib.decompressobj(wbits=31)
        d.decompress(data)
        data = d.unused_data
        count += 1
    return count


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--ours", default=os.path.join(here, "..", "build", "release", "tar"))
    p.add_argument("--root", default="/dev/shm/tarbench-seekable", help="where the data set goes")
    p.add_argument("--tree", default="/usr/include", help="the tree to copy")
    args = p.parse_args()
    ours = os.path.abspath(args.ours)
    os.makedirs(args.root, exist_ok=True)
    dataset.build(args.root, args.tree, 16, lambda m: print(m, file=sys.stderr))
    src = os.path.join(args.root, "src")
    worst = 0.0
    print(f"data set: {src}/tree ({os.path.getsize(os.path.join(args.root, 'tree.tar'))} bytes "
          "of tar)")
    print(f"{'format':6} {'default':>12} {'seekable':>12} {'growth':>7} {'pieces':>6} "
          f"{'s default':>9} {'s seekable':>10}")
    for fmt, flags in FORMATS.items():
        sizes, times = [], []
        for extra in ([], ["--seekable"]):
            out = os.path.join(args.root, f"out.{fmt}{'.seekable' if extra else ''}")
            start = time.monotonic()
            subprocess.run([ours, "-c", *flags, *extra, "-f", out, "tree"], cwd=src,
                           check=True)
            times.append(time.monotonic() - start)
            sizes.append(os.path.getsize(out))
        growth = sizes[1] / sizes[0] - 1
        worst = max(worst, growth)
        print(f"{fmt:6} {sizes[0]:12} {sizes[1]:12} {growth:7.2%} {pieces(fmt, out):6} "
              f"{times[0]:9.2f} {times[1]:10.2f}")
    return 0 if worst <= 0.03 else 1


if __name__ == "__main__":
    sys.exit(main())
