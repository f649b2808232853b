#!/usr/bin/env python3
"""Whole-process timing of JMESPath queries: our jmespath-eval driver against
jp, over a generated document of 150,000 records (about 20 MB).

Usage: run.py [--driver PATH] [--jp PATH] [--runs N] [--records N] [--document FILE]

Each expression runs N times per program (best time counts, so that a busy
machine disturbs the figures less); both results must be the same JSON value.
Exits 1 when a result differs or when ours is not at least three times
faster on every expression."""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

EXPRESSIONS = [
    ("field access", "records[75000].address.city"),
    ("deep projection", "records[*].address.geo.lat"),
    ("filter over every record", "records[?age > `50` && active].id"),
    ("sort_by", "sort_by(records, &age)[*].id"),
    ("nested functions", "max_by(records, &sum(scores)).name"),
    ("functions in a filter", "length(records[?contains(tags, 'blue') && starts_with(address.city, 'P')])"),
    ("map over every record", "sum(map(&length(tags), records))"),
    ("multi-select hash", "records[?age < `20`].{n: name, c: address.city, s: max(scores)}"),
]

TARGET = 3.0


def default_driver():
    """The most recently built driver of any build folder of the checkout."""
    found = []
    for build in os.listdir(ROOT):
        candidate = os.path.join(ROOT, build, "platform", "jmespath-eval")
        if build.startswith("build") and os.access(candidate, os.X_OK):
            found.append((os.path.getmtime(candidate), candidate))
    return max(found)[1] if found else None


def run(program, expression, document, runs):
    best = None
    output = None
    for _ in range(runs):
        with open(document, "rb") as stdin:
            start = time.perf_counter()
            done = subprocess.run(program + [expression], stdin=stdin, capture_output=True)
            elapsed = time.perf_counter() - start
        if done.returncode != 0:
            raise SystemExit("%s failed on %s: %s" % (program[0], expression, done.stderr.decode()))
        best = elapsed if best is None else min(best, elapsed)
        output = done.stdout
    return best, json.loads(output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", default=default_driver())
    parser.add_argument("--jp", default="/usr/bin/jp")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--records", type=int, default=150000)
    parser.add_argument("--document")
    args = parser.parse_args()
    if not args.driver:
        raise SystemExit("no jmespath-eval found; build it or pass --driver")
    if not os.access(args.jp, os.X_OK):
        raise SystemExit("jp not found at %s (Debian package jp; scripts/setup installs it)" % args.jp)

    document = args.document
    if not document:
        with open(os.path.join(HERE, "generate.py"), "rb") as generator:
            version = hashlib.sha256(generator.read()).hexdigest()[:12]
        document = os.path.join(tempfile.gettempdir(),
                                "jmespath-bench-%d-%s.json" % (args.records, version))
        if not os.path.exists(document):
            with open(document + ".tmp", "w") as out:
                subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), str(args.records)],
                               stdout=out, check=True)
            os.replace(document + ".tmp", document)
    size = os.path.getsize(document) / 1e6
    print("document: %s (%.1f MB), best of %d runs" % (document, size, args.runs))
    print("%-26s %10s %10s %8s  %s" % ("case", "ours ms", "jp ms", "ratio", "same result"))

    failures = 0
    for name, expression in EXPRESSIONS:
        ours, ours_result = run([args.driver], expression, document, args.runs)
        theirs, their_result = run([args.jp, "-c"], expression, document, args.runs)
        ratio = theirs / ours
        same = ours_result == their_result
        ok = same and ratio >= TARGET
        failures += not ok
        print("%-26s %10.1f %10.1f %7.1fx  %s%s" % (name, ours * 1e3, theirs * 1e3, ratio,
                                                   "yes" if same else "NO",
                                                   "" if ok else "   <- below target" if same else ""))
        print("    %s" % expression)
    print("target: at least %.0fx faster with the same results: %s" % (TARGET, "met" if not failures else "MISSED"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
