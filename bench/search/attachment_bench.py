#!/usr/bin/env python3
"""GetAttachment of a 200 MB attachment read through its stream, and
PutAttachment of 200 MB from a file stream, each beside curl doing the same
transfer against the same local server, with the peak resident memory of
the client's process.

Usage: attachment_bench.py [--bench PATH] [--curl PATH] [--size-mb N] [--runs N]

The server is this script's own (pouchdb-server is too slow and holds
bodies in memory at this size): it serves the file as
/bench/doc/content.bin and takes PUT bodies there, counting and dropping
the bytes. Each transfer runs N times, interleaved with curl's (best time
counts). Exits 1 when a transfer takes more than 1.3 times curl's time or
its process more than 20 MB of memory."""
import argparse
import json
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

TIME_TARGET = 1.3
MEMORY_TARGET_MB = 20.0
PATH = "/bench/doc/content.bin"
PIECE = 1 << 20


def newest_built(relative):
    """The most recently built program of any build folder of the checkout."""
    found = []
    for build in os.listdir(ROOT):
        candidate = os.path.join(ROOT, build, relative)
        if build.startswith("build") and os.access(candidate, os.X_OK):
            found.append((os.path.getmtime(candidate), candidate))
    return max(found)[1] if found else None


def make_file(path, size_mb):
    block = os.urandom(PIECE)
    with open(path, "wb") as out:
        for i in range(size_mb):
            # Each megabyte differs, so that nothing along the way can shortcut it.
            out.write(bytes([i & 0xFF]) + block[1:])


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    served_file = None
    received = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path != PATH:
            return self.reply(404, b'{"error":"not_found"}', "application/json")
        size = os.path.getsize(self.served_file)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.flush()
        with open(self.served_file, "rb") as f:
            self.connection.sendfile(f)

    def do_PUT(self):
        total = 0
        buffer = bytearray(PIECE)
        view = memoryview(buffer)
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    break
                left = size
                while left:
                    n = self.rfile.readinto(view[:min(left, PIECE)])
                    if not n:
                        return
                    left -= n
                total += size
                self.rfile.readline()
        else:
            left = int(self.headers.get("Content-Length", "0"))
            while left:
                n = self.rfile.readinto(view[:min(left, PIECE)])
                if not n:
                    return
                left -= n
                total += n
        Handler.received.append(total)
        self.reply(201, b'{"id":"doc","rev":"1-bench","ok":true}', "application/json")

    def reply(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def timed(argv, env):
    """Wall time and exit code of one whole process, its output thrown away."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status = os.waitpid(pid, 0)
    return time.perf_counter() - start, os.waitstatus_to_exitcode(status)


def peak_rss_mb(report):
    """The benchmark's own peak-memory counter. Not the child's ru_maxrss:
    that carries this script's peak across the spawn."""
    with open(report) as f:
        return json.load(f)["benchmarks"][0]["peak_rss_MB"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=newest_built(os.path.join("bench", "search_attachment_bench")))
    parser.add_argument("--curl", default=shutil.which("curl"))
    parser.add_argument("--size-mb", type=int, default=200)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    for name in ("bench", "curl"):
        if not getattr(args, name):
            raise SystemExit("no %s found; build it (-DVANDREL_BUILD_BENCH=ON) or pass --%s" % (name, name))

    work = tempfile.mkdtemp(prefix="vandrel-attachment-bench-")
    server = None
    try:
        content = os.path.join(work, "content.bin")
        make_file(content, args.size_mb)
        size = os.path.getsize(content)
        Handler.served_file = content
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d" % server.server_address[1]

        report = os.path.join(work, "report.json")
        env = {k: v for k, v in os.environ.items() if not k.startswith("VANDREL_")}
        env.update({"VANDREL_BENCH_URL": url, "VANDREL_BENCH_FILE": content})
        transfers = [
            ("GetAttachment, read through its stream", False,
             [args.bench, "--benchmark_filter=BM_GetAttachmentStream", "--benchmark_out=" + report],
             [args.curl, "-s", "-f", "-o", os.devnull, url + PATH]),
            ("PutAttachment from a file stream", True,
             [args.bench, "--benchmark_filter=BM_PutAttachmentFromFile", "--benchmark_out=" + report],
             [args.curl, "-s", "-f", "-o", os.devnull, "-T", content,
              "-H", "Content-Type: application/octet-stream", "-H", "Accept: application/json",
              # No 100-continue round trip, as the client sends none.
              "-H", "Expect:", url + PATH]),
        ]
        ok = True
        # Warm the page cache with the file once.
        subprocess.run([args.curl, "-s", "-o", os.devnull, url + PATH], check=True)
        for title, is_put, client, curl in transfers:
            best = {"client": None, "curl": None}
            peak = 0.0
            for _ in range(args.runs):
                for who, argv in (("client", client), ("curl", curl)):
                    Handler.received.clear()
                    elapsed, code = timed(argv, env)
                    if code != 0:
                        raise SystemExit("%s failed with exit code %d" % (argv[0], code))
                    if is_put and Handler.received != [size]:
                        raise SystemExit("%s sent %r bytes, not %d" % (who, Handler.received, size))
                    if who == "client":
                        peak = max(peak, peak_rss_mb(report))
                    best[who] = elapsed if best[who] is None else min(best[who], elapsed)
            ratio = best["client"] / best["curl"]
            peak_mb = peak
            mb = size / float(1 << 20)
            print("%s, %d MB:" % (title, round(mb)))
            print("  client: %8.1f ms (%6.0f MB/s), peak resident memory %.1f MB (target under %.0f MB)"
                  % (best["client"] * 1000, mb / best["client"], peak_mb, MEMORY_TARGET_MB))
            print("  curl:   %8.1f ms (%6.0f MB/s)" % (best["curl"] * 1000, mb / best["curl"]))
            print("  ratio:  %.2f (target at most %.1f)" % (ratio, TIME_TARGET))
            ok = ok and ratio <= TIME_TARGET and peak_mb < MEMORY_TARGET_MB
    finally:
        if server:
            server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print("targets met" if ok else "TARGET MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
