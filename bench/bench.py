#!/usr/bin/env python3
"""Times our tar against GNU tar, bsdtar and busybox tar on the same work, side by side.

Builds a data set on tmpfs (a copy of a real source tree, one large file of random bytes,
their .tar made by GNU tar and a .tar.gz made by gzip -6), then times every workload for
every tool with hyperfine (wall time of the whole process, median of several runs) and
measures peak memory with /usr/bin/time -v. Prints a table of medians and ratios.

Usage: bench/bench.py [--tar PATH] [--runs N] [--big-mib N] [--tree DIR] [--keep]
"""
import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

PEERS = {
    "gnu": ["tar"],
    "bsdtar": ["bsdtar"],
    "busybox": ["busybox", "tar"],
}


def sh(cmd, **kw):
    subprocess.run(cmd, shell=True, check=True, **kw)


def make_data(root, tree_source, big_mib):
    src = os.path.join(root, "src")
    os.makedirs(os.path.join(src, "big"))
    shutil.copytree(tree_source, os.path.join(src, "tree"), symlinks=True)
    sh(f"head -c {big_mib}M /dev/urandom > big/big.bin", cwd=src)
    sh("tar cf ../tree.tar tree && tar cf ../big.tar big", cwd=src)
    sh("gzip -6 -c tree.tar > tree.tar.gz", cwd=root)


def workloads(root, tool, cmd):
    """(name, argument list, prepare) for every workload of one tool."""
    out = os.path.join(root, "out", tool)
    src = os.path.join(root, "src")
    # hyperfine runs the preparation without a shell too.
    # The pause lets the kernel finish freeing the previous run's files.
    fresh = shlex.join(["sh", "-c", f"rm -rf {out} && mkdir -p {out} && sleep 0.2"])
    gz = "xzf" if tool in ("ours", "gnu", "busybox") else "xf"
    return [
        ("list tree", cmd + ["tf", f"{root}/tree.tar"], None),
        ("list big", cmd + ["tf", f"{root}/big.tar"], None),
        ("extract tree", cmd + ["xf", f"{root}/tree.tar", "-C", out], fresh),
        ("extract big", cmd + ["xf", f"{root}/big.tar", "-C", out], fresh),
        ("extract tree .tar.gz", cmd + [gz, f"{root}/tree.tar.gz", "-C", out], fresh),
        ("create tree", cmd + ["cf", f"{out}/c.tar", "-C", src, "tree"], fresh),
        ("create big", cmd + ["cf", f"{out}/c.tar", "-C", src, "big"], fresh),
    ]


def median_seconds(argv, prepare, runs):
    with tempfile.NamedTemporaryFile(suffix=".json") as f:
        args = ["hyperfine", "--shell=none", "--output=null", "--style", "none",
                "--runs", str(runs), "--warmup", "1", "--export-json", f.name]
        if prepare:
            args += ["--prepare", prepare]
        subprocess.run(args + [shlex.join(argv)], check=True, stdout=subprocess.DEVNULL)
        return json.load(open(f.name))["results"][0]["median"]


def peak_kib(argv, prepare):
    if prepare:
        sh(prepare)
    proc = subprocess.run(["/usr/bin/time", "-v"] + argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    for line in proc.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    return 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--tar", default=os.path.join(here, "..", "build", "release", "tar"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--big-mib", type=int, default=512)
    parser.add_argument("--tree", default="/usr/include")
    parser.add_argument("--keep", action="store_true", help="keep the data set")
    args = parser.parse_args()

    tools = {"ours": [os.path.abspath(args.tar)]}
    for name, cmd in PEERS.items():
        if shutil.which(cmd[0]):
            tools[name] = cmd
        else:
            print(f"note: {cmd[0]} not found, left out", file=sys.stderr)

    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    root = tempfile.mkdtemp(prefix="tarbench.", dir=base)
    try:
        make_data(root, args.tree, args.big_mib)
        results = {}  # (workload, tool) -> (seconds, kib)
        for tool, cmd in tools.items():
            for name, argv, prepare in workloads(root, tool, cmd):
                # Listings take a few milliseconds: more runs keep their median steady.
                runs = args.runs * 10 if name.startswith("list") else args.runs
                secs = median_seconds(argv, prepare, runs)
                kib = peak_kib(argv, prepare)
                results[(name, tool)] = (secs, kib)
                print(f"{name:22} {tool:8} {secs * 1000:9.1f} ms {kib:8d} KiB", file=sys.stderr)
        print_table(results, tools, args)
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print(f"data kept in {root}", file=sys.stderr)


# Ratio goals (ours / peer, medians of one run): a workload's time against GNU tar and bsdtar;
# against every peer it must be at most 1.0.
GOALS = {
    "extract tree": {"gnu": 0.7, "bsdtar": 0.6},
    "extract big": {"gnu": 0.8, "bsdtar": 0.8},
    "extract tree .tar.gz": {"gnu": 0.6, "bsdtar": 0.6},
    "list tree": {"gnu": 1.0, "bsdtar": 0.7},
    "list big": {"gnu": 1.0, "bsdtar": 0.7},
    "create tree": {"gnu": 0.8, "bsdtar": 0.8},
    "create big": {"gnu": 0.8, "bsdtar": 0.8},
}


def print_table(results, tools, args):
    names = [w[0] for w in workloads("/", "ours", ["x"])]
    peers = [t for t in tools if t != "ours"]
    head = "| workload | ours | " + " | ".join(peers) + " | " + \
        " | ".join(f"ours/{p}" for p in peers) + " |"
    print(f"\nMedians of {args.runs} runs (wall time, ms); data on tmpfs.\n")
    print(head)
    print("|" + "---|" * (2 + 2 * len(peers)))
    for n in names:
        ours = results[(n, "ours")][0]
        cells = [f"{ours * 1000:.1f}"] + [f"{results[(n, p)][0] * 1000:.1f}" for p in peers]
        ratios = []
        for p in peers:
            ratio = ours / results[(n, p)][0]
            goal = GOALS[n].get(p, 1.0)
            ratios.append(f"{ratio:.2f} ({'met' if ratio <= goal else 'missed'} <= {goal})")
        print(f"| {n} | " + " | ".join(cells + ratios) + " |")
    print("\nPeak memory (max RSS, KiB).\n")
    print("| workload | " + " | ".join(tools) + " |")
    print("|" + "---|" * (1 + len(tools)))
    for n in names:
        print(f"| {n} | " + " | ".join(str(results[(n, t)][1]) for t in tools) + " |")


if __name__ == "__main__":
    main()
