#!/usr/bin/env python3
"""numsort against its yardsticks on N random 32-bit values, side by side:
numsort at each fast-path tier given, the radix yardstick, the same merge
sort through fscanf/fprintf, and sort -n on one thread and on all.

usage: numsort_bench.py BUILD_DIR DATA_DIR [N [REPEATS [TIER=BUILD_DIR...]]]
"""
import filecmp
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import (exit_if_missed, output_dir, paired, print_times, side_by_side,  # noqa: E402
                   kernels_run, target, target_ratio, tiers)


def make_numbers(build, n, seed, counted, plain):
    """Writes n random values to counted (after their count, for numsort)
    and to plain (one per line, for sort -n)."""
    gen = os.path.join(build, "bench", "gen_numbers")
    with open(counted, "w") as f:
        subprocess.run([gen, str(n), str(seed)], stdout=f, check=True)
    with open(plain, "w") as f:
        subprocess.run([gen, str(n), str(seed), "plain"], stdout=f, check=True)


# What numsort must reach over the radix yardstick, by the kernels the
# build runs on this processor (bench.kernels_run).
RADIX_GOALS = {"avx512": 1.6, "avx2": 1.2, "none": 1.0}
# The marks over sort -n on one thread and over the stdio build were set on
# an AVX-512 processor, and hold only where the main build runs those
# kernels; elsewhere the figure is shown without a target.
SORT1_GOALS = {"avx512": 30}
STDIO_GOALS = {"avx512": 7.5}


def ratio_for(label, num, den, goals, kernels):
    """target_ratio() with the goal for these kernels, or the figure and
    which kernels its mark is for when it has none here."""
    if kernels in goals:
        return target_ratio(label, num, den, ">=", goals[kernels])
    median, low, high = paired(num, den)
    marks = ", ".join(f"{goal}x with {k} kernels" for k, goal in goals.items())
    print(f"  {label:<34} {median:9.2f} x      no target with {kernels} kernels ({marks})"
          f"  (rounds {low:.2f}-{high:.2f})")
    return True


def main():
    build = os.path.abspath(sys.argv[1])
    data = os.path.abspath(sys.argv[2])
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000_000
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    builds = [("auto", build)] + tiers(sys.argv[5:])
    os.makedirs(data, exist_ok=True)
    counted = os.path.join(data, f"numbers-{n}.txt")
    plain = os.path.join(data, f"numbers-{n}-plain.txt")
    if not os.path.exists(plain):
        make_numbers(build, n, 1, counted, plain)
    size = os.path.getsize(counted) / 1e6
    outs = output_dir(data)
    print(f"numsort: {n} random 32-bit values ({size:.0f} MB), {repeats} rounds, each running"
          " every command in turn; times and ratios are medians over the rounds, outputs"
          f" {'in memory' if outs.startswith('/dev/shm') else 'on disk'}")

    def out(label):
        return os.path.join(outs, f"{label}.out")

    runs = {f"numsort {tier}": (([os.path.join(folder, "numsort", "numsort")],
                                 f"{counted} {out(tier)}"), {}) for tier, folder in builds}
    runs["radix"] = (([os.path.join(build, "bench", "radix_yardstick")],
                      f"{counted} {out('radix')}"), {})
    runs["stdio"] = (([os.path.join(build, "bench", "numsort_baseline")],
                      f"{counted} {out('stdio')}"), {})
    # sort in the C locale, its fastest: the comparison flatters the yardstick.
    c_locale = {"env": dict(os.environ, LC_ALL="C")}
    runs["sort1"] = ((["sort", "-n", "--parallel=1", "-o", out("sort1"), plain],), c_locale)
    runs["sort"] = ((["sort", "-n", "-o", out("sort"), plain],), c_locale)
    got = side_by_side(repeats, runs)
    for label in [tier for tier, _ in builds[1:]] + ["radix", "stdio"]:
        if not filecmp.cmp(out("auto"), out(label), shallow=False):
            sys.exit(f"numsort and {label} disagree")

    shown = {"radix": "radix yardstick", "stdio": "fscanf/fprintf build",
             "sort1": "sort -n --parallel=1", "sort": "sort -n, every core"}
    print_times([(shown.get(label, label), got[label].median(), f"{got[label].peak:6.1f} MiB peak")
                 for label in runs])
    for tier, folder in builds:
        kernels = kernels_run(folder)
        shown_kernels = "no" if kernels == "none" else kernels
        target_ratio(f"{tier} ({shown_kernels} kernels) over radix", got["radix"],
                     got[f"numsort {tier}"], ">=", RADIX_GOALS[kernels])
    ours = got["numsort auto"]
    kernels = kernels_run("auto")
    ratio_for("auto over sort -n --parallel=1", got["sort1"], ours, SORT1_GOALS, kernels)
    median, low, high = paired(got["sort"], ours)
    print(f"  {'auto over sort -n, every core':<34} {median:9.2f} x      no target"
          f"  (rounds {low:.2f}-{high:.2f})")
    ratio_for("auto over the stdio build", got["stdio"], ours, STDIO_GOALS, kernels)
    target("numsort peak memory", ours.peak, "MiB", "<=", 81)
    exit_if_missed("numsort_bench.py")


if __name__ == "__main__":
    main()
