"""The builds a benchmark compares: this checkout's plain Release build, and
an earlier commit's tree built once beside it (with `git archive`, so that no
worktree is added), in build-bench-NAME-COMMIT/ of the checkout."""
import os
import shutil
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def plain_build(relative):
    """The program of the plain Release build (scripts/test's BUILD_DIR, else
    build/): a sanitized build's would measure its sanitizer."""
    candidate = os.path.join(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")), relative)
    return candidate if os.access(candidate, os.X_OK) else None


def extract(commit, folder):
    """The source of `commit` in `folder`/source."""
    source = os.path.join(folder, "source")
    os.makedirs(source, exist_ok=True)
    archive = subprocess.Popen(["git", "-C", ROOT, "archive", commit], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", source], stdin=archive.stdout, check=True)
    if archive.wait() != 0:
        raise SystemExit("git archive %s failed" % commit)
    return source


def baseline_build(rev, name, programs, bench_sources=()):
    """The `programs` (paths within a build, such as main/vandrel) of commit
    `rev`, built once. Each file of `bench_sources` (under bench/) is taken
    as it is in this checkout, so that both sides measure the same calls;
    with any, the benchmarks are built too."""
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", rev], capture_output=True, text=True,
                            check=True).stdout.strip()
    folder = os.path.join(ROOT, "build-bench-%s-%s" % (name, commit))
    build = os.path.join(folder, "build")
    paths = [os.path.join(build, p) for p in programs]
    if all(os.access(p, os.X_OK) for p in paths):
        return paths
    source = extract(commit, folder)
    for file in bench_sources:
        shutil.copyfile(os.path.join(ROOT, "bench", file), os.path.join(source, "bench", file))
    subprocess.run(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DVANDREL_BUILD_TESTS=OFF",
                    "-DVANDREL_BUILD_BENCH=" + ("ON" if bench_sources else "OFF"), "-DVANDREL_BUILD_EXAMPLES=OFF",
                    "-DVANDREL_BUILD_TOOLS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--parallel", os.environ.get("JOBS", "3"), "--target"] +
                   [os.path.basename(p) for p in programs], check=True, stdout=subprocess.DEVNULL)
    return paths


def verdict(what, ratio, target):
    """Prints how this build's `what` compares with the baseline's; the exit
    code, 1 when it took more than `target` times as long."""
    print("%s, this build / baseline: %.3f (target at most %.2f)" % (what, ratio, target))
    ok = ratio <= target
    print("target met" if ok else "TARGET MISSED")
    return 0 if ok else 1
