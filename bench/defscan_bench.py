#!/usr/bin/env python3
"""defscan against its yardsticks on every .h file under /usr/include, and
its memory on inputs made to grow it.

usage: defscan_bench.py BUILD_DIR DATA_DIR [REPEATS [TIER=BUILD_DIR...]]
"""
import filecmp
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import (best_of, exit_if_missed, output_dir, print_times, side_by_side,  # noqa: E402
                   kernels_run, target, target_ratio, tiers)

# What defscan must reach against wc -w (time over its time), by whether
# the build runs processor kernels here (bench.kernels_run).
WC_GOALS = {"avx512": 0.9, "avx2": 0.9, "none": 1.2}


def concat_headers(path, root="/usr/include"):
    """Every .h file under root, in sorted path order, as one file."""
    headers = []
    for top, dirs, files in os.walk(root):
        headers += [os.path.join(top, f) for f in files if f.endswith(".h")]
    headers = sorted(h for h in headers if os.path.isfile(h))
    with open(path, "wb") as out:
        for h in headers:
            with open(h, "rb") as f:
                out.write(f.read())
    return len(headers)


def head(src, dst, size):
    with open(src, "rb") as f, open(dst, "wb") as out:
        out.write(f.read(size))


def de_bruijn(k, n):
    """The de Bruijn sequence B(k, n) over the first k letters: every
    string of length n occurs in it exactly once (read cyclically)."""
    a = [0] * k * n
    seq = []

    def db(t, p):
        if t > n:
            if n % p == 0:
                seq.extend(a[1:p + 1])
        else:
            a[t] = a[t - p]
            db(t + 1, p)
            for j in range(a[t - p] + 1, k):
                a[t] = j
                db(t + 1, t)

    db(1, 1)
    return "".join(chr(ord("a") + c) for c in seq)


def memory_per_name_byte(defscan, data, label, names):
    """defscan's peak memory over the bytes of name text, for one input of
    definitions."""
    path = os.path.join(data, "crafted.h")
    with open(path, "w") as f:
        for name in names:
            f.write(f"#define {name}\n")
    text = sum(len(n) for n in names)
    _, peak = best_of(1, defscan, f"{path}\n{os.path.join(data, 'crafted.out')}\n")
    os.remove(path)
    print(f"  {label}: {text / 1e6:.2f} MB of names, {peak:.0f} MiB peak")
    return peak * 2**20 / text


def main():
    build = os.path.abspath(sys.argv[1])
    data = os.path.abspath(sys.argv[2])
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    other_tiers = tiers(sys.argv[4:])
    os.makedirs(data, exist_ok=True)
    whole = os.path.join(data, "include-all.h")
    quarter = os.path.join(data, "include-quarter.h")
    small = os.path.join(data, "include-2mb.h")
    count = concat_headers(whole)
    size = os.path.getsize(whole)
    head(whole, quarter, size // 4)
    head(whole, small, 2_000_000)
    print(f"defscan: {count} headers from /usr/include, {size / 1e6:.0f} MB, {repeats} rounds,"
          " each running the whole file at each tier, wc -w and the quarter in turn; times and"
          " ratios are medians over the rounds")

    defscan = [os.path.join(build, "defscan", "defscan")]
    out = os.path.join(output_dir(data), "defscan.out")
    runs = {"whole": ((defscan, f"{whole}\n{out}.auto\n"), {})}
    for tier, folder in other_tiers:
        runs[tier] = (([os.path.join(folder, "defscan", "defscan")],
                       f"{whole}\n{out}.{tier}\n"), {})
    runs["wc"] = ((["wc", "-w", whole],), {"env": dict(os.environ, LC_ALL="C.UTF-8")})
    runs["quarter"] = ((defscan, f"{quarter}\n{out}\n"), {})
    got = side_by_side(repeats, runs)
    ours, wc, ours_q = got["whole"], got["wc"], got["quarter"]
    for tier, _ in other_tiers:
        if not filecmp.cmp(f"{out}.auto", f"{out}.{tier}", shallow=False):
            sys.exit(f"defscan at auto and at {tier} disagree")
    ours_s = best_of(repeats, defscan, f"{small}\n{out}\n")
    base_out = os.path.join(output_dir(data), "defscan-baseline.out")
    base_s = best_of(1, [os.path.join(build, "bench", "defscan_baseline")],
                     f"{small}\n{base_out}\n")
    if not filecmp.cmp(out, base_out, shallow=False):
        sys.exit("defscan and the table scan disagree on the first 2 MB")

    print_times([
        ("defscan, whole file", ours.median(), f"{ours.peak:6.1f} MiB peak"),
    ] + [(f"defscan {tier}, whole file", got[tier].median(), f"{got[tier].peak:6.1f} MiB peak")
         for tier, _ in other_tiers] + [
        ("wc -w, whole file", wc.median(), "(LC_ALL=C.UTF-8, its fastest here)"),
        ("defscan, first quarter", ours_q.median(), ""),
        ("defscan, first 2 MB", ours_s[0], ""),
        ("table scan, first 2 MB", base_s[0], "(one run)"),
    ])
    print(f"  table scan / defscan, 2MB {base_s[0] / ours_s[0]:7.1f} x")
    target_ratio("auto time / wc -w time", ours, wc, "<=", WC_GOALS[kernels_run(build)])
    for tier, folder in other_tiers:
        target_ratio(f"{tier} time / wc -w time", got[tier], wc, "<=",
                     WC_GOALS[kernels_run(folder)])
    target_ratio("whole / first quarter (4x input)", ours, ours_q, "<=", 4.4)
    target("peak memory, whole file", ours.peak, "MiB", "<=", 40.5)

    print("defscan memory on names made to grow it")
    debruijn = memory_per_name_byte(defscan, data, "one de Bruijn name B(5, 9)",
                                    [de_bruijn(5, 9)])
    target("bytes per name byte, de Bruijn", debruijn, "B/B", "<=", 128)
    rng = random.Random(10)
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
    names = ["".join(rng.choice(letters) for _ in range(10)) for _ in range(1_000_000)]
    rand = memory_per_name_byte(defscan, data, "1,000,000 random 10-byte names", names)
    target("bytes per name byte, random", rand, "B/B", "<=", 128)

    # One word of 1 GiB: a sparse file of NUL bytes takes no disk.
    word = os.path.join(data, "one-word.bin")
    with open(word, "wb") as f:
        f.truncate(1 << 30)
    w = best_of(1, defscan, f"{word}\n{out}\n")
    os.remove(word)
    empty = os.path.getsize(out) == 0
    print(f"  one 1 GiB word: {w[0]:.2f} s, output {'empty' if empty else 'NOT EMPTY'}")
    target("peak memory, one 1 GiB word", w[1], "MiB", "<=", 32)
    exit_if_missed("defscan_bench.py")


if __name__ == "__main__":
    main()
