"""The workloads of the benchmark, the command line of each tool for each, and the goals: the
largest ratio (our median wall time / the peer's) that each workload is held to."""
import os
from dataclasses import dataclass, field

# The peers and the program with its fixed leading arguments. "gnu-pigz" is GNU tar with pigz
# as its compressor, and takes part in compressing workloads only; "gnu-lbzip2" is GNU tar
# with lbzip2, in the bzip2 workloads only. "copy" is no tar: `cp -a` of the same tree or `cp`
# of the same file, the floor the kernel's own copy sets, beside the plain extract workloads
# and the creation of the large file.
PEERS = {
    "gnu": ["tar"],
    "gnu-pigz": ["tar"],
    "gnu-lbzip2": ["tar"],
    "bsdtar": ["bsdtar"],
    "busybox": ["busybox", "tar"],
    "copy": ["cp"],
}
LABELS = {"ours": "ours", "ours-t1": "ours --threads=1", "gnu": "GNU tar",
          "gnu-pigz": "GNU tar + pigz", "gnu-lbzip2": "GNU tar + lbzip2", "bsdtar": "bsdtar", "busybox": "busybox tar",
          "copy": "cp (the copy floor)"}
# The same, short, for the heads of the summary tables.
SHORT = {"ours": "ours", "ours-t1": "ours-t1", "gnu": "gnu", "gnu-pigz": "gnu+pigz",
         "gnu-lbzip2": "gnu+lbzip2",
         "bsdtar": "bsdtar", "busybox": "busybox", "copy": "cp"}

# The letters each tool is given to extract, by the compression of the archive. bsdtar finds
# the compression itself; ours finds zstd and xz by the first bytes.
EXTRACT = {
    None: {"ours": ["xf"], "gnu": ["xf"], "bsdtar": ["xf"], "busybox": ["xf"]},
    "gzip": {"ours": ["xzf"], "gnu": ["xzf"], "bsdtar": ["xf"], "busybox": ["xzf"]},
    "zstd": {"ours": ["xf"], "gnu": ["--zstd", "-xf"], "bsdtar": ["xf"], "busybox": ["xf"]},
    "xz": {"ours": ["xf"], "gnu": ["xJf"], "bsdtar": ["xf"], "busybox": ["xJf"]},
    # The same tree, made by `xz -T0`: several blocks, which threaded decoders use.
    "xz-blocks": {"ours": ["xf"], "gnu": ["xJf"], "bsdtar": ["xf"], "busybox": ["xJf"]},
    "bzip2": {"ours": ["xf"], "gnu": ["xjf"], "gnu-lbzip2": ["-I", "lbzip2", "-xf"],
              "bsdtar": ["xf"], "busybox": ["xjf"]},
}
CREATE = {
    None: {"ours": ["cf"], "gnu": ["cf"], "bsdtar": ["cf"], "busybox": ["cf"]},
    "gzip": {"ours": ["czf"], "gnu": ["czf"], "gnu-pigz": ["-I", "pigz", "-cf"],
             "bsdtar": ["czf"], "busybox": ["czf"]},
    "bzip2": {"ours": ["cjf"], "gnu": ["cjf"], "gnu-lbzip2": ["-I", "lbzip2", "-cf"],
              "bsdtar": ["cjf"], "busybox": ["cjf"]},
    # xz is held to its peak memory, ours alone (a run of the tree takes tens of seconds).
    "xz": {"ours": ["cJf"]},
    "xz-best": {"ours": ["--level=9", "-cJf"]},
}
SUFFIX = {None: "", "gzip": ".gz", "zstd": ".zst", "xz": ".xz", "xz-blocks": ".blocks.xz",
          "xz-best": ".xz", "bzip2": ".bz2"}


def each(goal):
    return {"gnu": goal, "bsdtar": goal, "busybox": goal}


@dataclass(frozen=True)
class Workload:
    """One piece of work, done the same way by every tool."""
    key: str  # its name on the command line (--only)
    label: str  # its name in the tables; {big} stands for the size of the large file
    kind: str  # "extract", "create" or "list"
    operand: str = "tree"  # what is extracted or archived: "tree" or "big"
    compression: str | None = None
    on_disk: bool = False  # extract into the disk directory instead of tmpfs
    goals: dict = field(default_factory=dict)  # peer -> largest ratio ours/peer
    runs_factor: int = 1  # runs of this workload per --runs: short ones need more
    memory_goal_mib: int | None = None  # ours' peak memory (largest process) held to this
    timed: bool = True  # False: watched and checked once, not timed (memory only)

    def title(self, big_mib):
        return self.label.format(big=big_mib)

    def archive(self):
        """The data set's archive that this workload reads (extract, list)."""
        return f"{self.operand}.tar{SUFFIX[self.compression]}"

    def letters(self, tool):
        """The tool's letters for this workload, or None when the tool does not take part."""
        base = "ours" if tool.startswith("ours") else tool
        if base == "copy":
            return [] if self.copies() else None
        table = {"extract": EXTRACT, "create": CREATE}.get(self.kind)
        if table is None:
            return None if base in ("gnu-pigz", "gnu-lbzip2") else ["tf"]
        return table[self.compression].get(base)

    def copies(self):
        """Whether the copy floor stands beside this workload: the plain tree or file taken
        out of an archive, or the large file put into one."""
        if self.compression is not None or self.kind == "list":
            return False
        return self.kind == "extract" or self.operand == "big"

    def command(self, tool, prog, root, out, threads_flag=()):
        """The argument list of one run of the tool (prog: its program and fixed arguments),
        reading the data set in root and writing below out; threads_flag goes at the end."""
        letters = self.letters(tool)
        src = os.path.join(root, "src")
        if tool == "copy":
            # The tree (or file) itself where an extraction puts it, or the file as the archive.
            target = out if self.kind == "extract" else self.output(out)
            return prog + ["-a", os.path.join(src, self.operand), target]
        if self.kind == "extract":
            argv = prog + letters + [os.path.join(root, self.archive()), "-C", out]
        elif self.kind == "create":
            argv = prog + letters + [self.output(out), "-C", src, self.operand]
        else:
            argv = prog + letters + [os.path.join(root, self.archive())]
        return argv + list(threads_flag)

    def output(self, out):
        """The archive a create run writes."""
        return os.path.join(out, "c.tar" + SUFFIX[self.compression])


WORKLOADS = [
    Workload("extract-tree", "extract tree", "extract",
             goals={"gnu": 0.30, "bsdtar": 0.20, "busybox": 0.20, "copy": 0.50}),
    Workload("extract-tree-ext4", "extract tree on ext4", "extract", on_disk=True,
             goals={"gnu": 0.30, "bsdtar": 0.25, "busybox": 0.25, "copy": 0.50}),
    Workload("extract-big", "extract one {big} MiB file", "extract", operand="big",
             goals={**each(0.60), "copy": 1.20}),
    Workload("extract-gz", "extract tree .tar.gz", "extract", compression="gzip",
             goals=each(0.25)),
    Workload("extract-zst", "extract tree .tar.zst", "extract", compression="zstd",
             goals={"gnu": 0.50, "bsdtar": 0.50}),
    Workload("extract-xz", "extract tree .tar.xz", "extract", compression="xz",
             goals={"gnu": 0.70, "bsdtar": 0.70}),
    Workload("extract-xz-blocks", "extract tree .tar.xz (xz -T0)", "extract",
             compression="xz-blocks", goals={"gnu": 0.35, "bsdtar": 0.35}),
    Workload("extract-bz2", "extract tree .tar.bz2", "extract", compression="bzip2",
             goals={"gnu": 0.20, "gnu-lbzip2": 0.80}),
    Workload("create-tree", "create tree", "create", goals=each(0.60)),
    Workload("create-big", "create one {big} MiB file", "create", operand="big",
             goals={**each(0.60), "copy": 1.20}),
    Workload("create-gz", "create tree .tar.gz", "create", compression="gzip",
             goals={**each(0.15), "gnu-pigz": 0.70}),
    Workload("create-bz2", "create tree .tar.bz2", "create", compression="bzip2",
             goals={"gnu": 0.15, "gnu-lbzip2": 0.80}),
    Workload("list-tree", "list tree", "list", goals=each(0.50), runs_factor=10),
    Workload("create-xz", "create tree .tar.xz (memory)", "create", compression="xz",
             memory_goal_mib=256, timed=False),
    Workload("create-xz-best", "create tree .tar.xz --level=9 (memory)", "create",
             compression="xz-best", memory_goal_mib=256, timed=False),
]
BY_KEY = {w.key: w for w in WORKLOADS}

# On two cores the threaded program is held to the sequential one's time.
THREADED_GOAL = 1.00
