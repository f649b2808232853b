#!/usr/bin/env python3
"""Whole-process time of a traced `vandrel classic capacity --output json`
whose answer is 50 MB of JSON full of secret members, beside the same command
of a baseline build (an earlier commit), side by side in one run.

Usage: run.py [--plugin PATH] (--baseline PATH | --baseline-rev REV)
              [--runs N] [--size-mb M] [--basic]

The answer is one JSON object: the capacity the command reads, then rows
whose members are passwords, API keys, secret headers, mail addresses and
URLs with passwords, so that every mask of the trace has work to do. It is
served from memory by a local server in this process. Each program runs
traced (ZUZODORORU_TRACE names a file, removed after each run) N times,
interleaved with the other (best time counts, so that a busy machine
disturbs the figures less), and once more without the trace for reference.

--baseline-rev builds the plug-in of that commit (with `git archive`, so no
worktree is added) in build-bench-baseline-REV/ of the checkout, once.
Exits 1 when the traced run takes more than 1.2 times the baseline's."""
import argparse
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from builds import baseline_build, plain_build, verdict  # noqa: E402


TIME_TARGET = 1.2
CAPACITY = ('{"current":{"throughput":{"blocks":1,"query":5,"read":100,"write":50}},'
            '"target":{"throughput":{"blocks":1,"query":5,"read":100,"write":50}},"rows":[\n')


def answer(size):
    """About `size` bytes of JSON: the capacity, then rows of secrets."""
    parts = [CAPACITY]
    total = len(CAPACITY)
    n = 0
    while total < size:
        row = ('%s{"_id":"user-%08d","name":"user %d","password":"pw-%08d-s3cret","api_key":"key-%08d",'
               '"email":"user%d@example.com","source":"https://u%d:pw%d@db.example.com/db%d",'
               '"headers":{"Authorization":"Bearer tok-%08d","X-Note":"plain"},'
               '"creds":{"api_key":{"v":"k%d"}},"note":"http:\\/\\/v%d:pw%d@h\\/db","count":%d}'
               % ("" if n == 0 else ",\n", n, n, n, n, n, n, n, n, n, n, n, n, n))
        parts.append(row)
        total += len(row)
        n += 1
    parts.append("]}\n")
    return "".join(parts).encode()


class Server:
    """Serves `body` as JSON for every GET, from memory."""

    def __init__(self, body):
        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def timed(argv, env):
    """Wall time and exit code of one whole process, its output thrown away."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, _ = os.wait4(pid, 0)
    return time.perf_counter() - start, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin", default=plain_build(os.path.join("main", "vandrel")))
    parser.add_argument("--baseline", help="the baseline's plug-in")
    parser.add_argument("--baseline-rev", help="build the baseline's plug-in from this commit")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--size-mb", type=int, default=50)
    parser.add_argument("--basic", action="store_true",
                        help="send a user and password (the server ignores them), so that the registry of "
                             "secrets holds values and masks the trace by value too")
    args = parser.parse_args()
    if not args.plugin:
        raise SystemExit("no plug-in found; build it or pass --plugin")
    if not args.baseline and not args.baseline_rev:
        raise SystemExit("pass --baseline PATH or --baseline-rev REV")
    baseline = args.baseline or baseline_build(args.baseline_rev, "baseline", ["main/vandrel"])[0]

    body = answer(args.size_mb * 1024 * 1024)
    server = Server(body)
    home = tempfile.mkdtemp(prefix="vandrel-bench-")
    trace = os.path.join(home, "trace.log")
    try:
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VANDREL_", "ZUZODORORU_", "OSTREL_"))}
        env.update({"HOME": home, "ZUZODORORU_CONFIG_HOME": os.path.join(home, "config"),
                    "VANDREL_URL": server.url, "VANDREL_AUTH_TYPE": "noAuth"})
        if args.basic:
            env.update({"VANDREL_AUTH_TYPE": "basic", "VANDREL_USERNAME": "bench-user",
                        "VANDREL_PASSWORD": "p\u00e4ss/word-77&more"})
        traced = dict(env, ZUZODORORU_TRACE=trace)
        programs = {"this build": args.plugin, "baseline": baseline}
        best = {}

        def run(name, environment):
            argv = [programs[name], "classic", "capacity", "--output", "json"]
            elapsed, code = timed(argv, environment)
            if code != 0:
                raise SystemExit("%s failed with exit code %d" % (argv[0], code))
            if environment is traced:
                with open(trace, "rb") as log:
                    shown = log.read()
                os.remove(trace)
                if b"s3cret" in shown:
                    print("note: the %s's trace shows a password member" % name)
            key = (name, environment is traced)
            best[key] = min(best.get(key, elapsed), elapsed)

        for name in programs:  # warm-up: the page cache, the server
            run(name, traced)
        best.clear()
        for _ in range(args.runs):
            for name in programs:
                run(name, traced)
        for name in programs:
            run(name, env)
    finally:
        server.stop()
        shutil.rmtree(home, ignore_errors=True)

    print("answer: %.1f MB; best of %d traced runs each" % (len(body) / 1048576.0, args.runs))
    for name in programs:
        print("%-10s traced %8.1f ms   untraced %8.1f ms   (%s)"
              % (name, best[(name, True)] * 1000, best[(name, False)] * 1000, programs[name]))
    ratio = best[("this build", True)] / best[("baseline", True)]
    return verdict("traced", ratio, TIME_TARGET)


if __name__ == "__main__":
    sys.exit(main())
