#!/usr/bin/env python3
"""Standard output's cost beside an earlier commit's build, side by side:
a 50 MB result of `vandrel classic events-config --output json` to a pipe
and to a file (whole-process time), and 50 MB through the kit's `Output()`
in 80-byte pieces (standard_output_bench).

Usage: run.py --baseline-rev REV [--runs N] [--size-mb M]

The baseline (the plug-in and the benchmark program, whose source is this
checkout's, since an earlier commit may lack it) is built with `git archive`
in build-bench-output-REV/ of the checkout, once. The result's answer is
served from memory by a local server in this process. The programs run N
times, interleaved (best time counts, so that a busy machine disturbs the
figures less). Exits 1 when a result takes more than 1.1 times the
baseline's, or the pieces more than 1.5 times."""
import argparse
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from builds import baseline_build, plain_build  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RESULT_TARGET = 1.1
PIECES_TARGET = 1.5

# The answer server is the traced benchmark's.
_spec = importlib.util.spec_from_file_location("traced_answer", os.path.join(HERE, "..", "traced_answer", "run.py"))
traced_answer = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(traced_answer)


def answer(size):
    """About `size` bytes of an audit-event answer with many types."""
    types = []
    total = 0
    n = 0
    while total < size:
        name = '"type-%08d"' % n
        types.append(name)
        total += len(name) + 1
        n += 1
    return ('{"types":[' + ",".join(types) + "]}\n").encode()


def timed_result(plugin, env, to_file):
    """Wall time of one run, its result read from a pipe or written to a file."""
    with tempfile.TemporaryFile() as out:
        start = time.perf_counter()
        if to_file:
            run = subprocess.run([plugin, "classic", "events-config", "--output", "json"], env=env, stdout=out,
                                 stderr=subprocess.DEVNULL)
            size = os.fstat(out.fileno()).st_size
        else:
            child = subprocess.Popen([plugin, "classic", "events-config", "--output", "json"], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            size = 0
            while piece := child.stdout.read1(1 << 16):
                size += len(piece)
            child.wait()
            run = child
        elapsed = time.perf_counter() - start
    if run.returncode != 0 or size == 0:
        raise SystemExit("%s failed (%d), %d bytes" % (plugin, run.returncode, size))
    return elapsed


def pieces_times(bench):
    """Milliseconds per 50 MB, by benchmark name."""
    out = subprocess.run([bench], capture_output=True, text=True, check=True).stdout
    return {m.group(1): float(m.group(2)) for m in re.finditer(r"^BM_(\w+)\S*\s+([\d.]+) ms", out, re.M)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline-rev", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--size-mb", type=int, default=50)
    args = parser.parse_args()
    this = (plain_build(os.path.join("main", "vandrel")), plain_build(os.path.join("bench", "standard_output_bench")))
    if not all(this):
        raise SystemExit("build the plug-in and standard_output_bench first")
    builds = {"this build": this,
              "baseline": baseline_build(args.baseline_rev, "output", ["main/vandrel", "bench/standard_output_bench"],
                                         ["standard_output_bench.cpp"])}

    server = traced_answer.Server(answer(args.size_mb * 1024 * 1024))
    home = tempfile.mkdtemp(prefix="vandrel-bench-")
    failed = False
    try:
        env = {k: v for k, v in os.environ.items() if not k.startswith(("VANDREL_", "ZUZODORORU_", "OSTREL_"))}
        env.update({"HOME": home, "ZUZODORORU_CONFIG_HOME": os.path.join(home, "config"),
                    "VANDREL_URL": server.url, "VANDREL_AUTH_TYPE": "noAuth"})
        for to_file in (False, True):
            best = {}
            for _ in range(args.runs):
                for name, (plugin, _) in builds.items():
                    best[name] = min(best.get(name, float("inf")), timed_result(plugin, env, to_file))
            ratio = best["this build"] / best["baseline"]
            print("result to a %s: %.3f s, baseline %.3f s, %.2fx" %
                  ("file" if to_file else "pipe", best["this build"], best["baseline"], ratio))
            failed |= ratio > RESULT_TARGET
        best = {}
        for _ in range(max(1, args.runs // 2)):
            for name, (_, bench) in builds.items():
                for key, ms in pieces_times(bench).items():
                    best[(name, key)] = min(best.get((name, key), float("inf")), ms)
        for key in sorted({k for _, k in best}):
            ratio = best[("this build", key)] / best[("baseline", key)]
            print("%s: %.1f ms, baseline %.1f ms, %.2fx" %
                  (key, best[("this build", key)], best[("baseline", key)], ratio))
            failed |= ratio > PIECES_TARGET
    finally:
        server.stop()
        shutil.rmtree(home, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
