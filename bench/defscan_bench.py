#!/usr/bin/env python3
"""defscan against its yardsticks on every .h file under /usr/include.

usage: defscan_bench.py BUILD_DIR [REPEATS]
"""
import filecmp
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import best_of  # noqa: E402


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


def main():
    build = os.path.abspath(sys.argv[1])
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    data = os.path.join(build, "bench-data")
    os.makedirs(data, exist_ok=True)
    whole = os.path.join(data, "include-all.h")
    quarter = os.path.join(data, "include-quarter.h")
    small = os.path.join(data, "include-2mb.h")
    count = concat_headers(whole)
    size = os.path.getsize(whole)
    head(whole, quarter, size // 4)
    head(whole, small, 2_000_000)
    print(f"defscan: {count} headers from /usr/include, {size / 1e6:.0f} MB, best of {repeats}")

    defscan = [os.path.join(build, "defscan", "defscan")]
    out = os.path.join(data, "defscan.out")
    ours = best_of(repeats, defscan, f"{whole}\n{out}\n")
    wc = best_of(repeats, ["wc", "-w", whole], env=dict(os.environ, LC_ALL="C.UTF-8"))
    ours_q = best_of(repeats, defscan, f"{quarter}\n{out}\n")
    ours_s = best_of(repeats, defscan, f"{small}\n{out}\n")
    base_out = os.path.join(data, "defscan-baseline.out")
    base_s = best_of(1, [os.path.join(build, "bench", "defscan_baseline")],
                     f"{small}\n{base_out}\n")
    if not filecmp.cmp(out, base_out, shallow=False):
        sys.exit("defscan and the table scan disagree on the first 2 MB")

    print(f"  defscan, whole file       {ours[0]:7.3f} s  {ours[1]:6.1f} MiB peak")
    print(f"  wc -w, whole file         {wc[0]:7.3f} s")
    print(f"  defscan, first quarter    {ours_q[0]:7.3f} s")
    print(f"  defscan, first 2 MB       {ours_s[0]:7.3f} s")
    print(f"  table scan, first 2 MB    {base_s[0]:7.3f} s")
    print(f"  time / wc -w time         {ours[0] / wc[0]:7.2f} x   (target <= 3)")
    print(f"  whole / first quarter     {ours[0] / ours_q[0]:7.2f} x   (target <= 5)")
    print(f"  peak memory               {ours[1]:7.1f} MiB (target <= 200)")
    print(f"  table scan / defscan, 2MB {base_s[0] / ours_s[0]:7.1f} x")


if __name__ == "__main__":
    main()
