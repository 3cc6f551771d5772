#!/usr/bin/env python3
"""Times our tar against GNU tar, bsdtar and busybox tar on the same work, side by side.

Builds a data set on tmpfs (a copy of /usr/include with a few symbolic links, hard links and
modes added, one large file of random bytes, their .tar made by GNU tar and the tree's .tar.gz,
.tar.zst and .tar.xz), then, for every workload and tool:
  1. runs it once under watch, with a time-out: exit status, peak memory, threads seen;
  2. checks its result: the extracted tree against the source (names, kinds, contents, link
     targets, hard-link groups, permission bits), a written archive with GNU tar (--list and
     --diff against the source) and the compressor's own test, a listing against GNU tar's;
  3. times it with hyperfine (median wall time of the whole process; mean CPU time).
A ratio (ours / peer) is shown only where both did the same work; otherwise the table says why.
The whole run is repeated on two cores (taskset -c 0,1), with our --threads=1 beside.

Usage: bench/bench.py [--runs N] [--only WORKLOAD...] [--tools TOOL...] [--no-two-core]
                      [--keep-data] [--ours PATH] [--markdown] [--json FILE]
"""
import argparse
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import asdict, dataclass

import checks
import dataset
import report
import runner
from workloads import BY_KEY, LABELS, PEERS, SHORT, THREADED_GOAL, WORKLOADS

KEPT_DATA = "/dev/shm/tarbench-data"  # where --keep-data keeps the data set between runs
TWO_CORES = {0, 1}


def log(msg):
    print(msg, file=sys.stderr, flush=True)


@dataclass
class Outcome:
    """One tool on one workload: its watched run, the check of its result, its timing."""
    workload: str
    tool: str
    argv: list
    prepare: str | None
    state: str  # ok, differs, unsupported (ours failed), failed (a peer), timeout, crashed,
    # error (the benchmark could not prepare the run)
    why: str
    threads: int  # what it was told, or would use by default
    watched: runner.Watched
    timed: runner.Timed | None
    output_bytes: int | None


def fs_type(path):
    """The file system type of path, as df names it."""
    p = subprocess.run(["df", "--output=fstype", path], capture_output=True, text=True)
    lines = p.stdout.split()
    return lines[-1] if p.returncode == 0 and len(lines) > 1 else "unknown"


def first_line(text):
    return checks.first_line(text) or "no message"


def said(text, limit=200):
    """What a tool wrote on standard error, on one line and cut short."""
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    joined = " / ".join(lines) or "no message"
    return joined if len(joined) <= limit else joined[:limit - 3] + "..."


def version(argv):
    try:
        p = subprocess.run(argv, capture_output=True, text=True, timeout=10)
        return first_line(p.stdout + p.stderr)
    except (OSError, subprocess.TimeoutExpired):
        return "not found"


def probe_threads(ours, tmp):
    """Whether ours takes --threads=N: in create mode an option it does not know is an
    operand, which it then fails to find."""
    d = os.path.join(tmp, "probe")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f"), "w") as f:
        f.write("probe\n")
    archive = os.path.join(tmp, "probe.tar")
    status, _, _ = checks.run_quiet([ours, "cf", archive, "-C", d, "f", "--threads=1"])
    if status != 0:
        return False
    status, out, _ = checks.run_quiet(["tar", "-tf", archive])
    return status == 0 and out.split() == ["f"]


class Bench:
    """One benchmark run over the chosen workloads and tools, with its data set."""

    def __init__(self, args, root, disk_root, ours_threads):
        self.args = args
        self.root = root
        self.disk_root = disk_root
        self.ours_threads = ours_threads  # whether ours takes --threads
        self.load_start = os.getloadavg()[0]
        self.source = checks.Manifest(os.path.join(root, "src"))
        status, out, err = checks.run_quiet(["tar", "-tf", os.path.join(root, "tree.tar")])
        if status != 0:
            raise RuntimeError(f"GNU tar cannot list the data set: {first_line(err)}")
        self.listing = [l.rstrip("/") for l in out.splitlines()]

    def prepare_line(self, w, out):
        """The clean-up before each run: a fresh, empty target directory, then a pause that
        lets the kernel finish freeing the last run's files (on disk also a sync)."""
        if w.kind == "list":
            return None
        q = shlex.quote(out)
        line = f"rm -rf {q} && mkdir -p {q} && "
        if w.on_disk:
            line += "sync && sleep 0.5"
            if self.args.drop_caches:
                line += " && echo 3 > /proc/sys/vm/drop_caches"
        else:
            line += "sleep 0.2"
        return line

    def judge(self, w, tool, watched, out):
        """The state of a watched run and why: the exit and the check of the result."""
        ours = tool.startswith("ours")
        if watched.status is None:
            return "timeout", f"ran more than {self.args.timeout:g} s and was killed"
        if watched.signal:
            return "crashed", f"killed by {signal.Signals(watched.signal).name}"
        if watched.status != 0:
            return ("unsupported" if ours else "failed"), \
                f"exit {watched.status}: {said(watched.stderr)}"
        src = os.path.join(self.root, "src")
        if tool == "copy" and w.kind == "create":
            # The copy of the file is no archive: only that it is all there.
            copied = w.output(out)
            whole = os.path.getsize(copied) == os.path.getsize(os.path.join(src, w.operand))
            return ("ok", "") if whole else ("differs", "the copy is not the file's size")
        if w.kind == "extract":
            problems = checks.compare_trees(self.source, out, w.operand)
        elif w.kind == "create":
            codec = w.compression.split("-")[0] if w.compression else None  # xz-best: xz
            problems = checks.check_archive(w.output(out), self.source, src, w.operand, codec)
            if ours and any(g.startswith("archive not") for g in problems.groups):
                told = f" (it said: {said(watched.stderr)})" if watched.stderr.strip() else ""
                return "unsupported", problems.text() + told
        else:
            problems = checks.check_listing(watched.stdout, self.listing)
        return ("differs", problems.text()) if problems else ("ok", "")

    def one(self, w, tool, prog, threads_flag, threads, prefix):
        """Runs one tool on one workload: watched and checked once, then timed."""
        base = self.disk_root if w.on_disk else os.path.join(self.root, "out")
        out = os.path.join(base, tool)
        argv = w.command(tool, prog, self.root, out, threads_flag)
        prepare = self.prepare_line(w, out)
        timeout = self.args.timeout
        try:
            if prepare:
                runner.sh_prepare(prepare, timeout)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
            return Outcome(w.key, tool, argv, prepare, "error", f"preparation failed: {e}",
                           threads, runner.Watched(), None, None)
        watched = runner.watch(argv, timeout, prefix)
        try:
            state, why = self.judge(w, tool, watched, out)
        except Exception as e:  # a result that cannot even be read is not the same result
            state, why = "differs", f"the check could not read the result: {e!r}"
        size = None
        if w.kind == "create" and os.path.isfile(w.output(out)):
            size = os.path.getsize(w.output(out))
        timed = None
        if state in ("ok", "differs") and w.timed:
            runs = self.args.runs * w.runs_factor
            timed = runner.hyperfine(argv, prepare, runs, timeout, prefix)
        if w.kind != "list":
            shutil.rmtree(out, ignore_errors=True)
        return Outcome(w.key, tool, argv, prepare, state, why, threads, watched, timed, size)

    def run_pass(self, name, prefix, cpus, tools):
        """Every chosen workload with every tool that takes part in it. tools: key -> program
        and fixed arguments; cpus: how many CPUs the runs may use."""
        results = {}
        for w in self.args.workloads:
            for tool, prog in tools.items():
                if w.letters(tool) is None:
                    continue
                flag, threads = [], 1
                if tool == "ours-t1" and not self.ours_threads:
                    # No argument list: it did not run.
                    results[(w.key, tool)] = Outcome(
                        w.key, tool, [], None, "unsupported", "ours does not take --threads yet",
                        1, runner.Watched(), None, None)
                    continue
                if tool == "ours-t1":
                    flag = ["--threads=1"]
                elif tool == "ours" and self.ours_threads:
                    if self.args.ours_threads and name == "full":
                        flag, threads = [f"--threads={self.args.ours_threads}"], \
                            self.args.ours_threads
                    else:
                        threads = cpus
                elif tool in ("gnu-pigz", "gnu-lbzip2"):
                    threads = os.cpu_count() or 1  # both start one per online processor
                o = self.one(w, tool, prog, flag, threads, prefix)
                results[(w.key, tool)] = o
                t = o.timed
                shown = f"{report.ms(t.median):>9} ms" if t and not t.error else \
                    f"{'-':>9}   "
                log(f"[{name}] {w.title(self.args.big_mib):26} {tool:8} {shown} "
                    f"rss {o.watched.max_rss_kib:7d} KiB  threads {o.watched.threads_seen:3d}  "
                    f"{o.state}{': ' + o.why if o.why else ''}"
                    f"{'; ' + t.error if t and t.error else ''}")
        return results


def reason(o):
    """Why an outcome gives no figure, as its note says it."""
    if not o.argv:
        return f"{LABELS[o.tool]} not run: {o.why}"
    if o.state == "unsupported":
        return f"unsupported by ours: {o.why}"
    if o.state == "failed":
        return f"{LABELS[o.tool]} cannot: {o.why}"
    if o.state == "differs":
        return f"result differs: {LABELS[o.tool]}: {o.why}"
    return f"{LABELS[o.tool]} {'timed out' if o.state == 'timeout' else o.state}: {o.why}"


def pair_cell(w, big_mib, ours, other, goal, notes, size_tolerance):
    """The ratio ours/other with its goal, or why there is none (as a note)."""
    title = w.title(big_mib)
    for o in (ours, other):
        if o.state == "error":
            return "not run " + notes.ref(reason(o), title)
    if ours.state in ("unsupported", "crashed", "timeout"):
        return f"{ours.state} " + notes.ref(reason(ours), title)
    if other.state in ("failed", "unsupported", "crashed", "timeout"):
        label = other.state if other.tool.startswith("ours") else "n/a"
        return f"{label} " + notes.ref(reason(other), "" if not other.argv else title)
    # The threaded and the sequential program may miss the same things: that is still the
    # same work for the comparison of the two.
    same_miss = other.tool == "ours-t1" and (ours.state, ours.why) == (other.state, other.why)
    for o in (ours, other):
        if o.state == "differs" and not same_miss:
            return "result differs " + notes.ref(reason(o), title)
    if w.compression and w.kind == "create" and ours.output_bytes and other.output_bytes:
        if ours.output_bytes > other.output_bytes * (1 + size_tolerance):
            larger = ours.output_bytes / other.output_bytes - 1
            return "result differs " + notes.ref(
                f"result differs: ours' archive is {larger:.1%} larger than "
                f"{LABELS[other.tool]}'s ({ours.output_bytes} against {other.output_bytes} "
                f"bytes)", title)
    for o in (ours, other):
        if o.timed is None or o.timed.error:
            return "not timed " + notes.ref(
                f"{LABELS[o.tool]}: {o.timed.error if o.timed else 'no timing'}", title)
    return report.verdict(ours.timed.median / other.timed.median, goal)


def state_cell(o, big_mib, w, notes):
    """The check column of the detail table: ok, or the state with its note."""
    if o.state == "ok":
        return "ok"
    return f"{o.state} " + notes.ref(reason(o), "" if not o.argv else w.title(big_mib))


def tables(args, results, tools, two_core):
    """The summary table (times and ratios) and the detail table (CPU, threads, memory,
    output, check) of one pass, and their notes."""
    notes = report.Notes()
    peers = [t for t in tools if not t.startswith("ours")]
    has_t1 = "ours-t1" in tools
    head = ["workload", "ours ms"] + (["ours-t1 ms"] if has_t1 else []) + \
        [f"{SHORT[p]} ms" for p in peers] + \
        (["ours/ours-t1"] if has_t1 else []) + [f"ours/{SHORT[p]}" for p in peers]
    summary, detail = [], []
    for w in args.workloads:
        ours = results.get((w.key, "ours"))
        if ours is None:
            continue
        row_ms, row_ratio = [], []
        others = (["ours-t1"] if has_t1 else []) + peers
        for t in others:
            o = results.get((w.key, t))
            if o is None:
                row_ms.append("")
                row_ratio.append("")
                continue
            row_ms.append(report.ms(o.timed.median) if o.timed and not o.timed.error else "-")
            goal = THREADED_GOAL if t == "ours-t1" else w.goals.get(t)
            row_ratio.append(pair_cell(w, args.big_mib, ours, o, goal, notes,
                                       args.size_tolerance))
        ours_ms = report.ms(ours.timed.median) if ours.timed and not ours.timed.error else "-"
        if w.memory_goal_mib is not None and ours.state in ("ok", "differs") and \
                ours.watched.max_rss_kib:
            # A memory workload: ours' peak (largest process) against its goal.
            mib = ours.watched.max_rss_kib / 1024
            met = "met" if mib <= w.memory_goal_mib else "missed"
            ours_ms = f"peak {mib:.0f} MiB ({met} <= {w.memory_goal_mib} MiB)"
        summary.append([w.title(args.big_mib), ours_ms] + row_ms + row_ratio)
        for t in ["ours"] + others:
            o = results.get((w.key, t))
            if o is None:
                continue
            timed = o.timed if o.timed and not o.timed.error else None
            detail.append([
                w.title(args.big_mib), LABELS[t],
                report.ms(timed.median) if timed else "-",
                report.ms(timed.stddev) if timed else "-",
                report.ms(timed.user + timed.system) if timed else "-",
                str(o.threads), str(o.watched.threads_seen) if o.argv else "-",
                str(o.watched.max_rss_kib) if o.argv and o.watched.max_rss_kib else "-",
                f"{o.output_bytes / 2**20:.1f}" if o.output_bytes is not None else "-",
                state_cell(o, args.big_mib, w, notes)])
    detail_head = ["workload", "tool", "wall ms", "± ms", "CPU ms", "threads", "seen",
                   "max RSS KiB", "output MiB", "check"]
    return (report.table(head, summary, args.markdown),
            report.table(detail_head, detail, args.markdown), notes.lines())


def describe(args, bench, params, disk_type):
    """The lines above the tables: what was run, on what, and how."""
    c = bench.source.counts("tree")
    sizes = {n: os.path.getsize(os.path.join(bench.root, n)) / 2**20 for n in
             ("tree.tar", "tree.tar.gz", "tree.tar.zst", "tree.tar.xz", "big.tar")}
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    u = os.uname()
    lines = [
        f"Machine: {cpu}, {os.cpu_count()} CPUs online, {len(os.sched_getaffinity(0))} usable; "
        f"{u.sysname} {u.release}; load average {bench.load_start:.2f} at the start, "
        f"{os.getloadavg()[0]:.2f} at the end (other work on the machine makes the figures "
        f"noisier).",
        f"Data set ({params['tree']} copied, with additions): {c['file']} files, {c['dir']} "
        f"directories, {c['symlink']} symbolic links, {c['hard-link groups']} hard-link groups, "
        f"{c['file bytes'] / 2**20:.0f} MiB of file data; one {args.big_mib} MiB file; "
        + ", ".join(f"{n} {s:.1f} MiB" for n, s in sizes.items()) + ".",
        f"Data and tmpfs targets in {bench.root} ({fs_type(bench.root)}); disk targets in "
        f"{bench.disk_root} ({disk_type}).",
        "Tools: ours; ours-t1 = ours --threads=1; gnu = GNU tar; gnu+pigz = GNU tar -I pigz; "
        "gnu+lbzip2 = GNU tar -I lbzip2; "
        "bsdtar; busybox = busybox tar.",
        f"Medians of {args.runs} runs of whole-process wall time (list tree: "
        f"{args.runs * BY_KEY['list-tree'].runs_factor}), one warm-up run each; ratio = ours / "
        f"peer, with its goal. CPU: mean user+system time per run, children included. "
        f"threads: ours' --threads value or the CPUs it may run on, peers 1, pigz one per "
        f"online CPU; seen: most threads at once in the tool's process tree (GNU tar's "
        f"compressor counts). max RSS: the largest process of the tree.",
    ]
    if args.drop_caches:
        lines.append("Caches dropped (echo 3 > /proc/sys/vm/drop_caches) before every run "
                     "on disk.")
    return lines


def parse_args():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--ours", default=os.path.join(here, "..", "build", "release", "tar"),
                   help="our program (default: build/release/tar)")
    p.add_argument("--runs", type=int, default=10, help="timed runs per workload and tool")
    p.add_argument("--only", nargs="+", choices=[w.key for w in WORKLOADS],
                   metavar="WORKLOAD", help="only these workloads: " +
                   ", ".join(w.key for w in WORKLOADS))
    p.add_argument("--tools", nargs="+", choices=["ours"] + list(PEERS), metavar="TOOL",
                   help="only these peers (ours always runs): " + ", ".join(PEERS))
    p.add_argument("--two-core", action=argparse.BooleanOptionalAction, default=True,
                   help="also run everything on CPUs 0 and 1 only (default: yes)")
    p.add_argument("--ours-threads", type=int, metavar="N",
                   help="give ours --threads=N in the full run (default: its own choice)")
    p.add_argument("--keep-data", action="store_true",
                   help=f"keep the data set in {KEPT_DATA} and reuse it next time")
    p.add_argument("--markdown", action="store_true", help="print the tables as Markdown")
    p.add_argument("--json", metavar="FILE", help="write every result to FILE as JSON")
    p.add_argument("--timeout", type=float, default=120, help="seconds one run may take")
    p.add_argument("--big-mib", type=int, default=512, help="size of the large file")
    p.add_argument("--tree", default="/usr/include", help="the tree to copy")
    p.add_argument("--disk-dir", default="/var/tmp",
                   help="where the on-disk extraction goes (default: /var/tmp)")
    p.add_argument("--drop-caches", action="store_true",
                   help="drop the page, inode and dentry caches before every on-disk run "
                        "(root only)")
    p.add_argument("--size-tolerance", type=float, default=0.05,
                   help="how much larger ours' compressed archive may be than a peer's "
                        "and still count as the same work (default: 0.05)")
    args = p.parse_args()
    args.workloads = [BY_KEY[k] for k in args.only] if args.only else WORKLOADS
    return args


def main():
    args = parse_args()
    remarks = []

    def note(text):
        log("note: " + text)
        remarks.append(text)

    os.umask(0o022)  # every mode of the data set survives it, whatever the tools do with it
    for prog, package in (("hyperfine", "hyperfine"), ("tar", "tar"), ("/usr/bin/time", "time")):
        if not shutil.which(prog):
            sys.exit(f"bench: {prog} is needed (apt-get install -y {package})")
    ours = os.path.abspath(args.ours)
    if not os.access(ours, os.X_OK):
        sys.exit(f"bench: {ours} is not an executable (build it: cmake --preset release && "
                 "cmake --build --preset release)")
    if args.drop_caches and os.geteuid() != 0:
        note("--drop-caches needs root; caches are left alone")
        args.drop_caches = False

    tools = {"ours": [ours]}
    wanted = [t for t in (args.tools or PEERS) if t != "ours"]
    for name in wanted:
        cmd = PEERS[name]
        if name == "gnu-pigz" and not shutil.which("pigz"):
            note("pigz not found; GNU tar + pigz left out")
        elif name == "gnu-lbzip2" and not shutil.which("lbzip2"):
            note("lbzip2 not found; GNU tar + lbzip2 left out")
        elif shutil.which(cmd[0]):
            tools[name] = cmd
        else:
            note(f"{cmd[0]} not found; {LABELS[name]} left out")
    for name in ("gzip", "zstd", "xz", "bzip2"):
        if not shutil.which(name):
            sys.exit(f"bench: {name} is needed for the data set (apt-get install -y "
                     f"{'xz-utils' if name == 'xz' else name})")

    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    if shm is None:
        note("no /dev/shm; the data set is not on tmpfs")
    if args.keep_data and shm:
        root = KEPT_DATA
        os.makedirs(root, exist_ok=True)
    else:
        root = tempfile.mkdtemp(prefix="tarbench.", dir=shm)
    disk_type = fs_type(args.disk_dir)
    if disk_type != "ext4":
        note(f"{args.disk_dir} is on {disk_type}, not ext4")
    disk_root = tempfile.mkdtemp(prefix="tarbench.", dir=args.disk_dir)
    try:
        params = dataset.build(root, args.tree, args.big_mib, log)
        shutil.rmtree(os.path.join(root, "out"), ignore_errors=True)
        os.makedirs(os.path.join(root, "out"))
        ours_threads = probe_threads(ours, os.path.join(root, "out"))
        if not ours_threads:
            note("ours does not take --threads yet: it counts as 1 thread, and the "
                 "--threads=1 column is marked unsupported")
        bench = Bench(args, root, disk_root, ours_threads)
        passes = [("full", (), len(os.sched_getaffinity(0)), tools)]
        if args.two_core:
            if not TWO_CORES <= os.sched_getaffinity(0) or not shutil.which("taskset"):
                note("CPUs 0 and 1 (or taskset) not available; no two-core run")
            else:
                two = {"ours": tools["ours"], "ours-t1": tools["ours"],
                       **{k: v for k, v in tools.items() if k != "ours"}}
                passes.append(("two-core", ("taskset", "-c", "0,1"), len(TWO_CORES), two))
        results = {}
        started = time.time()
        for name, prefix, cpus, pass_tools in passes:
            results[name] = bench.run_pass(name, prefix, cpus, pass_tools)
        log(f"done in {time.time() - started:.0f} s")

        print(("\n\n" if args.markdown else "\n").join(
            describe(args, bench, params, disk_type) + [f"Note: {r}." for r in remarks]))
        for name, prefix, cpus, pass_tools in passes:
            summary, detail, notes = tables(args, results[name], pass_tools, name == "two-core")
            where = "all CPUs" if name == "full" else "two cores (taskset -c 0,1)"
            print(f"\n### {'Full run' if name == 'full' else 'Two-core run'}: {where}\n")
            print(summary + "\n\n" + detail + "\n")
            if notes:
                print("\n".join(("- " if args.markdown else "") + n for n in notes))
        if args.json:
            write_json(args, bench, params, passes, results, disk_type)
    finally:
        shutil.rmtree(disk_root, ignore_errors=True)
        if args.keep_data and shm:
            shutil.rmtree(os.path.join(root, "out"), ignore_errors=True)
            log(f"data kept in {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)


def write_json(args, bench, params, passes, results, disk_type):
    """Every outcome, with the ratios and goals, as one JSON document."""
    doc = {
        "options": {k: v for k, v in vars(args).items() if k != "workloads"},
        "machine": {"cpus_online": os.cpu_count(), "kernel": os.uname().release,
                    "load_start": bench.load_start, "load_end": os.getloadavg()[0]},
        "versions": {t: version(a) for t, a in {
            "gnu": ["tar", "--version"], "bsdtar": ["bsdtar", "--version"],
            "busybox": ["busybox"], "pigz": ["pigz", "--version"],
            "lbzip2": ["lbzip2", "--version"], "bzip2": ["bzip2", "--help"], "gzip": ["gzip", "--version"],
            "zstd": ["zstd", "--version"], "xz": ["xz", "--version"],
            "hyperfine": ["hyperfine", "--version"]}.items()},
        "dataset": {**params, **bench.source.counts("tree"), "disk_fs": disk_type},
        "goals": {w.key: w.goals for w in WORKLOADS},
        "threaded_goal": THREADED_GOAL,
        "passes": {},
    }
    for name, _, _, _ in passes:
        rows = []
        for (wkey, tool), o in results[name].items():
            d = asdict(o)
            d["watched"].pop("stdout")
            ours = results[name].get((wkey, "ours"))
            if tool != "ours" and ours and ours.timed and o.timed and not ours.timed.error \
                    and not o.timed.error:
                d["ratio"] = ours.timed.median / o.timed.median
                cell = pair_cell(BY_KEY[wkey], args.big_mib, ours, o, None, report.Notes(),
                                 args.size_tolerance)
                d["counts"] = cell[0].isdigit()
                d["goal"] = THREADED_GOAL if tool == "ours-t1" else BY_KEY[wkey].goals.get(tool)
            rows.append(d)
        doc["passes"][name] = rows
    with open(args.json, "w") as f:
        json.dump(doc, f, indent=1)


if __name__ == "__main__":
    main()
