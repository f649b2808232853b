#!/usr/bin/env python3
"""Escaped JSON strings through the model's string decoder and the JMESPath
lexer (escaped_strings_bench), beside an earlier commit's build.

Usage: run.py --baseline-rev REV [--rounds N] [--cpu C] [--target T] [--rows REGEX]

The baseline's benchmark program, whose source is this checkout's (an
earlier commit may lack it), is built with `git archive` in
build-bench-escapes-REV/ of the checkout, once. Both programs run pinned to
one core (taskset), each row in a process of its own, N rounds,
interleaved; the best time of each row counts, so that a busy machine
disturbs the figures less. Exits 1 when a row (of
those REGEX finds, else any) takes more than T (1.05) times the baseline's:
the escaped rows against the commit before the readers shared one decoder,
say, and the plain ones against the last main."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from builds import baseline_build, plain_build  # noqa: E402

PROGRAM = os.path.join("bench", "escaped_strings_bench")


def rows(program):
    """The program's row names."""
    out = subprocess.run([program, "--benchmark_list_tests"], capture_output=True, text=True, check=True).stdout
    return out.split()


def row_time(program, row, cpu):
    """Milliseconds per run of one row, in a process of its own: rows run
    one after the other leave the heap to the next, and where its buffers
    fall moves a copy's time by a third."""
    command = [program, "--benchmark_format=json", "--benchmark_filter=^%s$" % re.escape(row)]
    if cpu is not None and shutil.which("taskset"):
        command = ["taskset", "-c", str(cpu)] + command
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    return json.loads(out)["benchmarks"][0]["real_time"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline-rev", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--target", type=float, default=1.05)
    parser.add_argument("--rows", default="", help="the rows the target holds for (a regular expression)")
    args = parser.parse_args()
    this = plain_build(PROGRAM)
    if not this:
        raise SystemExit("build escaped_strings_bench first")
    builds = {"this build": this,
              "baseline": baseline_build(args.baseline_rev, "escapes", [PROGRAM], ["escaped_strings_bench.cpp"])[0]}
    best = {}
    for _ in range(args.rounds):
        for row in rows(this):
            for name, program in builds.items():
                best[(name, row)] = min(best.get((name, row), float("inf")), row_time(program, row, args.cpu))
    failed = False
    for row in sorted({r for _, r in best}):
        ratio = best[("this build", row)] / best[("baseline", row)]
        print("%-48s %8.3f ms, baseline %8.3f ms, %.3fx" %
              (row, best[("this build", row)], best[("baseline", row)], ratio))
        failed |= ratio > args.target and re.search(args.rows, row) is not None
    print("target met (at most %.2fx)" % args.target if not failed else "TARGET MISSED (%.2fx)" % args.target)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
