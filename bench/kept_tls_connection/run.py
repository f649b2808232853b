#!/usr/bin/env python3
"""2,000 GetDocument calls on one kept, verified https connection with
SSL_CERT_FILE and SSL_CERT_DIR set, beside the same calls of a baseline build
(an earlier commit), side by side in one run.

Usage: run.py [--bench PATH] [--baseline PATH | --baseline-rev REV] [--rounds N]

The benchmark is bench/kept_tls_connection_bench.cpp. --baseline-rev (default
f9c5ec3, the commit before the variables were read) builds that commit's tree
with this benchmark file added, in build-bench-kept-tls-REV/ of the checkout,
once (`git archive`, so no worktree is added).

Both run in a user and mount namespace of their own (`unshare`) whose system
bundle, /etc/ssl/certs/ca-certificates.crt, is a CA made for the run, bind
mounted: a build that does not read the variables verifies against it, one
that does reads the same file through SSL_CERT_FILE, and SSL_CERT_DIR names
/etc/ssl/certs, as systems that set both for every process do. The machine's
store is never changed. The programs run N rounds, interleaved; each round
times its 2,000 calls 5 times; the best time counts, so that a busy machine
disturbs the figures less. The calling thread's CPU time is shown beside it
(the client's work alone, steadier on a busy machine). Exits 1 when this build takes more than 1.05
times the baseline's, or either used more than one connection."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from builds import baseline_build, plain_build, verdict  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SOURCE = os.path.join(ROOT, "bench", "kept_tls_connection_bench.cpp")
TARGET = "kept_tls_connection_bench"
BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

TIME_TARGET = 1.05


def make_certificates(folder):
    """A CA and a certificate of it for localhost and 127.0.0.1."""
    def openssl(*args):
        subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    path = lambda name: os.path.join(folder, name)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=kept connection bench CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", path("ca-key.pem"), "-out", path("ca.pem"))
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", path("key.pem"),
            "-out", path("leaf.csr"))
    with open(path("san.ext"), "w") as ext:
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    openssl("x509", "-req", "-days", "2", "-in", path("leaf.csr"), "-CA", path("ca.pem"), "-CAkey",
            path("ca-key.pem"), "-set_serial", "2", "-extfile", path("san.ext"), "-out", path("cert.pem"))
    return path("ca.pem"), path("cert.pem"), path("key.pem")


def run(program, ca, env):
    """The best time and the calling thread's best CPU time in ms, and the
    connections, of one run of `program`."""
    argv = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
            'mount --bind "$0" %s && exec "$@"' % BUNDLE, ca, program, "--benchmark_format=json"]
    done = subprocess.run(argv, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (program, done.returncode, done.stderr.strip()))
    counters = json.loads(done.stdout)["benchmarks"][0]
    return counters["best_ms"], counters["best_cpu_ms"], int(counters["connections"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=plain_build(os.path.join("bench", TARGET)))
    parser.add_argument("--baseline", help="the baseline's build of this benchmark")
    parser.add_argument("--baseline-rev", default="f9c5ec3", help="build the baseline from this commit")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if not args.bench:
        raise SystemExit("no benchmark found; build the target %s or pass --bench" % TARGET)
    if subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "true"],
                      stderr=subprocess.DEVNULL).returncode != 0:
        raise SystemExit("this machine allows no user and mount namespace, in which the run's CA stands for "
                         "the system bundle; the benchmark cannot run here")
    baseline = args.baseline or baseline_build(args.baseline_rev, "kept-tls", ["bench/" + TARGET],
                                                   [os.path.basename(SOURCE)])[0]

    folder = tempfile.mkdtemp(prefix="vandrel-kept-tls-")
    try:
        ca, cert, key = make_certificates(folder)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VANDREL_", "ZUZODORORU_", "SSL_CERT_")) and "proxy" not in k.lower()}
        env.update({"HOME": folder, "VANDREL_BENCH_CERT": cert, "VANDREL_BENCH_KEY": key,
                    "SSL_CERT_FILE": BUNDLE, "SSL_CERT_DIR": os.path.dirname(BUNDLE)})
        programs = {"this build": args.bench, "baseline": baseline}
        best = {}
        best_cpu = {}
        for _ in range(args.rounds):
            for name, program in programs.items():
                ms, cpu_ms, connections = run(program, ca, env)
                if connections != 1:
                    raise SystemExit("%s used %d connections for its calls, not one" % (name, connections))
                best[name] = min(best.get(name, ms), ms)
                best_cpu[name] = min(best_cpu.get(name, cpu_ms), cpu_ms)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print("2,000 GetDocument calls on one kept, verified https connection; best of %d rounds x 5" % args.rounds)
    for name, program in programs.items():
        print("%-10s %8.1f ms   calling thread's CPU %8.1f ms   (%s)" % (name, best[name], best_cpu[name], program))
    ratio = best["this build"] / best["baseline"]
    print("calling thread's CPU, this build / baseline: %.3f" % (best_cpu["this build"] / best_cpu["baseline"]))
    return verdict("time", ratio, TIME_TARGET)


if __name__ == "__main__":
    sys.exit(main())
