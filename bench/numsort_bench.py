#!/usr/bin/env python3
"""numsort against its yardsticks on N random 32-bit values, side by side.

usage: numsort_bench.py BUILD_DIR DATA_DIR [N] [REPEATS]
"""
import filecmp
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import exit_if_missed, print_times, side_by_side, target, target_ratio  # noqa: E402


def make_numbers(build, n, seed, counted, plain):
    """Writes n random values to counted (after their count, for numsort)
    and to plain (one per line, for sort -n)."""
    gen = os.path.join(build, "bench", "gen_numbers")
    with open(counted, "w") as f:
        subprocess.run([gen, str(n), str(seed)], stdout=f, check=True)
    with open(plain, "w") as f:
        subprocess.run([gen, str(n), str(seed), "plain"], stdout=f, check=True)


def main():
    build = os.path.abspath(sys.argv[1])
    data = os.path.abspath(sys.argv[2])
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000_000
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    os.makedirs(data, exist_ok=True)
    counted = os.path.join(data, f"numbers-{n}.txt")
    plain = os.path.join(data, f"numbers-{n}-plain.txt")
    if not os.path.exists(plain):
        make_numbers(build, n, 1, counted, plain)
    size = os.path.getsize(counted) / 1e6
    print(f"numsort: {n} random 32-bit values ({size:.0f} MB), {repeats} rounds, each running"
          " all three in turn; times and ratios are medians over the rounds")

    ours_out = os.path.join(data, "ours.out")
    base_out = os.path.join(data, "baseline.out")
    # sort in the C locale, its fastest: the comparison flatters the yardstick.
    got = side_by_side(repeats, {
        "ours": (([os.path.join(build, "numsort", "numsort")], f"{counted} {ours_out}"), {}),
        "base": (([os.path.join(build, "bench", "numsort_baseline")], f"{counted} {base_out}"),
                 {}),
        "sort": ((["sort", "-n", "-o", os.path.join(data, "sort.out"), plain],),
                 {"env": dict(os.environ, LC_ALL="C")}),
    })
    ours, base, sort = got["ours"], got["base"], got["sort"]
    if not filecmp.cmp(ours_out, base_out, shallow=False):
        sys.exit("numsort and the baseline disagree")

    print_times([(label, r.median(), f"{r.peak:6.1f} MiB peak") for label, r in
                 [("numsort", ours), ("fscanf/fprintf baseline", base),
                  ("sort -n (LC_ALL=C)", sort)]])
    target_ratio("speed-up over the baseline", base, ours, ">=", 7.5)
    target_ratio("speed-up over sort -n", sort, ours, ">=", 25)
    target("numsort peak memory", ours.peak, "MiB", "<=", 81)
    exit_if_missed("numsort_bench.py")


if __name__ == "__main__":
    main()
