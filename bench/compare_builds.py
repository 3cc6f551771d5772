#!/usr/bin/env python3
"""Times two builds of our tar side by side on the benchmark's data set: an earlier build
against the current one, so that a change of structure shows what it costs. Wall time
(hyperfine medians), CPU time and peak memory of each, and the ratio new/old.

    bench/compare_builds.py --old /path/to/old/tar [--new build/release/tar] [--runs 15]

Only the letters every build knows are used (tf, xf, xzf, cf), each build with its own
defaults. The data set is the benchmark's own, kept in /dev/shm/tarbench-data."""
import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dataset  # noqa: E402
import runner  # noqa: E402

DATA = "/dev/shm/tarbench-data"
TIMEOUT = 120

# name, the arguments after the program ({data}, {out} filled in), whether it writes to {out}
WORKLOADS = [
    ("list tree", ["tf", "{data}/tree.tar"], False),
    ("list big", ["tf", "{data}/big.tar"], False),
    ("extract tree", ["xf", "{data}/tree.tar", "-C", "{out}"], True),
    ("extract big", ["xf", "{data}/big.tar", "-C", "{out}"], True),
    ("extract tree .tar.gz", ["xzf", "{data}/tree.tar.gz", "-C", "{out}"], True),
    ("create tree", ["cf", "{out}/a.tar", "-C", "{data}/src", "tree"], True),
    ("create big", ["cf", "{out}/a.tar", "-C", "{data}/src", "big"], True),
]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--old", required=True, help="the earlier build")
    p.add_argument("--new", default="build/release/tar", help="the current build")
    p.add_argument("--runs", type=int, default=15, help="timed runs per workload and build")
    p.add_argument("--tree", default="/usr/include", help="the tree to copy")
    p.add_argument("--big-mib", type=int, default=512, help="size of the large file")
    args = p.parse_args()
    os.makedirs(DATA, exist_ok=True)
    dataset.build(DATA, args.tree, args.big_mib, lambda m: print(m, file=sys.stderr))
    builds = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new)}
    print("| workload | old ms | new ms | new/old | old CPU ms | new CPU ms | old KiB | new KiB |")
    print("|---|---|---|---|---|---|---|---|")
    for name, template, writes in WORKLOADS:
        row = {}
        for build, prog in builds.items():
            out = f"/dev/shm/tarbench-compare-{build}"
            argv = [prog] + [a.format(data=DATA, out=out) for a in template]
            prepare = f"rm -rf {out} && mkdir {out}" if writes else None
            runs = args.runs * (5 if name.startswith("list") else 1)
            if prepare:
                runner.sh_prepare(prepare, TIMEOUT)
            watched = runner.watch(argv, TIMEOUT)
            if watched.status != 0:
                sys.exit(f"{build}: {' '.join(argv)}: status {watched.status}: "
                         f"{watched.stderr.strip()[:200]}")
            timed = runner.hyperfine(argv, prepare, runs, TIMEOUT)
            if timed.error:
                sys.exit(f"{build}: {timed.error}")
            row[build] = (timed.median * 1000, (timed.user + timed.system) * 1000,
                          watched.max_rss_kib)
            shutil.rmtree(out, ignore_errors=True)
        old, new = row["old"], row["new"]
        print(f"| {name} | {old[0]:.1f} | {new[0]:.1f} | {new[0] / old[0]:.2f} | {old[1]:.1f} "
              f"| {new[1]:.1f} | {old[2]} | {new[2]} |", flush=True)


if __name__ == "__main__":
    main()
