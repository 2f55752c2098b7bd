#!/usr/bin/env python3
"""make bench BASE=<commit>: both programs of an earlier commit beside this
tree's, at each fast-path tier, timed in turn on the same inputs, so that
a mark against the project's own past travels between machines.

usage: bench/against_base.py BUILD_DIR BASE [TIER=BUILD_DIR...]

The base is built from `git archive` of BASE into BUILD_DIR/bench/base/,
once a tier.  Each round runs the base and this tree one after the other
(the order alternating), with every output on a tmpfs where there is one;
the figure is the median over the rounds of base time over this tree's,
so 1.10x means this tree is 10 % faster.  The outputs of the two must be
the same bytes.
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import output_dir, tiers  # noqa: E402
from defscan_bench import concat_headers  # noqa: E402

ROUNDS = 15


def build_base(build, base, tier):
    """The base commit's programs at this tier; their folder."""
    sha = subprocess.run(["git", "rev-parse", "--short", base], check=True,
                         capture_output=True, text=True).stdout.strip()
    src = os.path.join(build, "bench", "base", sha, "src")
    out = os.path.join(build, "bench", "base", sha, tier)
    if not os.path.isdir(src):
        os.makedirs(src)
        archive = subprocess.run(["git", "archive", sha], check=True, capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", src], input=archive, check=True)
    log = os.path.join(os.path.dirname(out), f"build-{tier}.log")
    with open(log, "w") as f:
        for cmd in (["cmake", "-S", src, "-B", out, "-DCMAKE_BUILD_TYPE=Release",
                     f"-DFAST_PATHS={tier}", "-DBUILD_TESTING=OFF"],
                    ["cmake", "--build", out, "-j", str(os.cpu_count()), "--target", "numsort",
                     "defscan"]):
            if subprocess.run(cmd, stdout=f, stderr=subprocess.STDOUT).returncode != 0:
                sys.exit(f"make bench BASE={base}: the {tier} build of {sha} failed; see {log}")
    return out, sha


def timed(program, names):
    start = time.perf_counter()
    subprocess.run([program], input=names.encode(), stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def compare(label, base_prog, head_prog, infile, outdir):
    outs = (os.path.join(outdir, "base.out"), os.path.join(outdir, "head.out"))
    runs = ((base_prog, f"{infile} {outs[0]}\n"), (head_prog, f"{infile} {outs[1]}\n"))
    for prog, names in runs:
        timed(prog, names)  # a round to warm the page cache
    with open(outs[0], "rb") as a, open(outs[1], "rb") as b:
        if a.read() != b.read():
            sys.exit(f"{label}: the outputs differ")
    ratios, base_times, head_times = [], [], []
    for k in range(ROUNDS):
        order = runs if k % 2 == 0 else runs[::-1]
        got = {prog: timed(prog, names) for prog, names in order}
        base_times.append(got[base_prog])
        head_times.append(got[head_prog])
        ratios.append(got[base_prog] / got[head_prog])
    for out in outs:
        os.remove(out)
    print(f"  {label:<22} base {statistics.median(base_times) * 1000:7.1f} ms   "
          f"this tree {statistics.median(head_times) * 1000:7.1f} ms   "
          f"{statistics.median(ratios):.3f}x")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, base = os.path.abspath(sys.argv[1]), sys.argv[2]
    data = os.path.join(build, "bench", "data")
    os.makedirs(data, exist_ok=True)
    numbers = os.path.join(data, "base-numbers.txt")
    if not os.path.exists(numbers):
        with open(numbers, "w") as f:
            subprocess.run([os.path.join(build, "bench", "gen_numbers"), "10000000", "7"],
                           stdout=f, check=True)
    headers = os.path.join(data, "include-all.h")
    if not os.path.exists(headers):
        concat_headers(headers)
    outdir = output_dir(data)
    print(f"this tree against {base}: 10 million random values and {os.path.getsize(headers) / 1e6:.0f}"
          f" MB of C headers, {ROUNDS} rounds each, the two in turn; outputs in {outdir}")
    for tier, folder in [("auto", build)] + tiers(sys.argv[3:]):
        base_dir, sha = build_base(build, base, tier)
        print(f"{tier} (base {sha}):")
        for prog, infile in (("numsort", numbers), ("defscan", headers)):
            compare(prog, os.path.join(base_dir, prog, prog), os.path.join(folder, prog, prog),
                    infile, outdir)


if __name__ == "__main__":
    main()
