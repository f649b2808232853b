#!/usr/bin/env python3
"""Whole-process time of `vandrel classic capacity --output json` against the
stand-in database service, beside `curl -s` of the same URL, in one run, and
the plug-in's peak resident memory.

Usage: run.py [--plugin PATH] [--standin PATH] [--curl PATH] [--runs N]

Both programs run N times, interleaved (best time counts, so that a busy
machine disturbs the figures less). Prints both times, the ratio and the
plug-in's peak resident set size. Exits 1 when the plug-in takes more than
1.3 times curl's time or more than 15 MB of memory."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

TIME_TARGET = 1.3
MEMORY_TARGET_MB = 15.0
CAPACITY_PATH = "/_api/v2/user/capacity/throughput"


def newest_built(relative):
    """The most recently built program of any build folder of the checkout."""
    found = []
    for build in os.listdir(ROOT):
        candidate = os.path.join(ROOT, build, relative)
        if build.startswith("build") and os.access(candidate, os.X_OK):
            found.append((os.path.getmtime(candidate), candidate))
    return max(found)[1] if found else None


def start_standin(path):
    standin = subprocess.Popen([path, "--port", "0"], stdout=subprocess.PIPE, text=True)
    line = standin.stdout.readline().strip()
    prefix = "listening on "
    if not line.startswith(prefix):
        standin.kill()
        raise SystemExit("the stand-in did not start: %r" % line)
    return standin, "http://" + line[len(prefix):]


def checked(argv, env):
    """One run with its output kept, to see that the program works at all."""
    done = subprocess.run(argv, capture_output=True, env=env)
    if done.returncode != 0:
        raise SystemExit("%s failed (exit code %d): %s" % (argv[0], done.returncode, done.stderr.decode()))


def timed_with_rss(argv, env):
    """Wall time, exit code and peak resident set (kB) of one whole process,
    its output thrown away; the usage comes from wait4 for that child alone."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    return elapsed, os.waitstatus_to_exitcode(status), usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin", default=newest_built(os.path.join("main", "vandrel")))
    parser.add_argument("--standin", default=newest_built(os.path.join("tests", "vandrel-standin")))
    parser.add_argument("--curl", default=shutil.which("curl"))
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    for name in ("plugin", "standin", "curl"):
        if not getattr(args, name):
            raise SystemExit("no %s found; build it (or install curl) or pass --%s" % (name, name))

    standin, url = start_standin(args.standin)
    home = tempfile.mkdtemp(prefix="vandrel-bench-")
    try:
        # An empty host configuration and the service's own (no) credentials.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VANDREL_", "ZUZODORORU_", "OSTREL_"))}
        env.update({"ZUZODORORU_CONFIG_HOME": os.path.join(home, "config"),
                    "VANDREL_URL": url, "VANDREL_AUTH_TYPE": "noAuth"})
        plugin_argv = [args.plugin, "classic", "capacity", "--output", "json"]
        curl_argv = [args.curl, "-s", url + CAPACITY_PATH]

        # One warm-up each: the first start pays for the page cache.
        for argv in (plugin_argv, curl_argv):
            checked(argv, env)

        plugin_best = curl_best = None
        peak_kb = 0
        for _ in range(args.runs):
            elapsed, code, rss = timed_with_rss(plugin_argv, env)
            if code != 0:
                raise SystemExit("the plug-in failed with exit code %d" % code)
            plugin_best = elapsed if plugin_best is None else min(plugin_best, elapsed)
            peak_kb = max(peak_kb, rss)
            elapsed, code, _ = timed_with_rss(curl_argv, env)
            if code != 0:
                raise SystemExit("curl failed with exit code %d" % code)
            curl_best = elapsed if curl_best is None else min(curl_best, elapsed)
    finally:
        standin.kill()
        standin.wait()
        shutil.rmtree(home, ignore_errors=True)

    ratio = plugin_best / curl_best
    peak_mb = peak_kb / 1024.0
    print("vandrel classic capacity --output json: %7.2f ms" % (plugin_best * 1000))
    print("curl -s (same URL):                     %7.2f ms" % (curl_best * 1000))
    print("ratio: %.2f (target at most %.1f)" % (ratio, TIME_TARGET))
    print("peak resident memory of the plug-in: %.1f MB (target under %.0f MB)" % (peak_mb, MEMORY_TARGET_MB))
    ok = ratio <= TIME_TARGET and peak_mb < MEMORY_TARGET_MB
    print("targets met" if ok else "TARGET MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
