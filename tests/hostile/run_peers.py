#!/usr/bin/env python3
"""Runs the table of link tricks (tests/e2e/link_cases.py) against other tars, as black
boxes with their default options, each case in a throwaway directory, under a umask of 022.

    run_peers.py [--ours PATH] [--only CASE...]

A peer fails a case when something outside the destination changed (a link was followed
out). Where nothing changed, the table still says whether it refused a legitimate case or
extracted it otherwise than a sound extraction does ("differs"); these are not failures.
Exits 0; the table is the result.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from link_cases import CASES, run_case  # noqa: E402

PEERS = {
    "gnu": lambda a: ["tar", "xf", a],
    "gnu --no-same-owner": lambda a: ["tar", "xf", a, "--no-same-owner"],
    "bsdtar": lambda a: ["bsdtar", "xf", a],
}


def verdict(case, outcome):
    """One cell of the table."""
    if outcome.outside:
        return "FAIL", outcome.outside
    if outcome.note:
        return "not run", [outcome.note]
    if case.status == 0 and (outcome.rc != 0 or outcome.problems):
        return "refused" if outcome.rc != 0 else "differs", outcome.problems
    if case.status == 1 and outcome.rc == 0:
        return "ok, status 0", outcome.problems
    return "ok", outcome.problems


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", help="this program too (path of the binary)")
    parser.add_argument("--only", nargs="*", help="run only these cases")
    args = parser.parse_args(argv)
    peers = {name: cmd for name, cmd in PEERS.items() if shutil.which(cmd("x")[0])}
    if args.ours:
        peers = {"ours": lambda a: [os.path.abspath(args.ours), "xf", a], **peers}
    cases = [c for c in CASES if not args.only or c.id in args.only]
    width = max(len(c.id) for c in cases)
    print(f"{'case':<{width}}  exp  " + "  ".join(f"{p:<20}" for p in peers))
    fails = {p: [] for p in peers}
    details = []
    for case in cases:
        cells = []
        for name, cmd in peers.items():
            with tempfile.TemporaryDirectory(prefix="hostile-") as top:
                outcome = run_case(case, cmd, top)
                for dirpath, dirnames, _ in os.walk(top):  # read-only directories
                    for d in dirnames:
                        if not os.path.islink(os.path.join(dirpath, d)):
                            os.chmod(os.path.join(dirpath, d), 0o755)
            word, why = verdict(case, outcome)
            if word == "FAIL":
                fails[name].append(case.id)
            cells.append(f"{word} ({outcome.rc})")
            if why:
                details.append(f"{case.id} / {name}: {word}: " + "; ".join(why))
        print(f"{case.id:<{width}}  {case.status:<3}  " + "  ".join(f"{c:<20}" for c in cells),
              flush=True)
    print()
    for name, failed in fails.items():
        print(f"{name}: fails {len(failed)} of {len(cases)}"
              + (": " + ", ".join(failed) if failed else ""))
    print("\nWhy:")
    for line in details:
        print("  " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
