#!/usr/bin/env python3
"""Times both programs and their yardsticks over a range of input sizes and
writes one CSV per program: the size, the best-of-three wall time of each
program in seconds (empty where it was not run; the table scan runs once,
being slow), and our program's peak resident memory.

usage: sweep.py BUILD_DIR OUT_DIR
"""
import csv
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import best_of  # noqa: E402
from defscan_bench import concat_headers, head  # noqa: E402
from numsort_bench import make_numbers  # noqa: E402

NUMSORT_SIZES = [10_000, 30_000, 100_000, 300_000, 1_000_000, 3_000_000, 10_000_000]
DEFSCAN_MB = [0.25, 0.5, 1, 2, 4, 8, 16, 32, 64]
TABLE_SCAN_MAX_MB = 2  # the table scan's time grows with words times names


def sweep_numsort(build, data, out):
    rows = []
    for n in NUMSORT_SIZES:
        counted = os.path.join(data, f"sweep-{n}.txt")
        plain = os.path.join(data, f"sweep-{n}-plain.txt")
        make_numbers(build, n, 7, counted, plain)
        result = os.path.join(data, "sweep.out")
        runs = {
            "numsort": best_of(3, [os.path.join(build, "numsort", "numsort")],
                               f"{counted} {result}"),
            "fscanf/fprintf baseline": best_of(
                3, [os.path.join(build, "bench", "numsort_baseline")], f"{counted} {result}"),
            "sort -n": best_of(3, ["sort", "-n", "-o", result, plain],
                               env=dict(os.environ, LC_ALL="C")),
        }
        rows.append([n] + [f"{runs[k][0]:.4f}" for k in runs] + [f"{runs['numsort'][1]:.1f}"])
        print(f"numsort sweep: {n:>10} values  " +
              "  ".join(f"{k} {v[0]:.3f} s" for k, v in runs.items()))
        os.remove(counted)
        os.remove(plain)
    write_csv(os.path.join(out, "numsort.csv"),
              ["values", "numsort_s", "fscanf_fprintf_baseline_s", "sort_n_s", "numsort_peak_mib"],
              rows)


def sweep_defscan(build, data, out):
    whole = os.path.join(data, "include-all.h")
    concat_headers(whole)
    size = os.path.getsize(whole)
    sizes = [int(mb * 1_000_000) for mb in DEFSCAN_MB if mb * 1_000_000 < size] + [size]
    rows = []
    for s in sizes:
        part = os.path.join(data, f"sweep-{s}.h")
        head(whole, part, s)
        result = os.path.join(data, "sweep.out")
        runs = {
            "defscan": best_of(3, [os.path.join(build, "defscan", "defscan")],
                               f"{part}\n{result}\n"),
            "wc -w": best_of(3, ["wc", "-w", part], env=dict(os.environ, LC_ALL="C.UTF-8")),
        }
        if s <= TABLE_SCAN_MAX_MB * 1_000_000:
            runs["table scan"] = best_of(1, [os.path.join(build, "bench", "defscan_baseline")],
                                         f"{part}\n{result}\n")
        table = f"{runs['table scan'][0]:.4f}" if "table scan" in runs else ""
        rows.append([s, f"{runs['defscan'][0]:.4f}", f"{runs['wc -w'][0]:.4f}", table,
                     f"{runs['defscan'][1]:.1f}"])
        print(f"defscan sweep: {s / 1e6:>8.2f} MB  " +
              "  ".join(f"{k} {v[0]:.3f} s" for k, v in runs.items()))
        os.remove(part)
    write_csv(os.path.join(out, "defscan.csv"),
              ["bytes", "defscan_s", "wc_w_s", "table_scan_s", "defscan_peak_mib"], rows)


def write_csv(path, header, rows):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(header)
        w.writerows(rows)


def main():
    build = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2])
    data = os.path.join(build, "bench", "data")
    os.makedirs(data, exist_ok=True)
    os.makedirs(out, exist_ok=True)
    sweep_numsort(build, data, out)
    sweep_defscan(build, data, out)


if __name__ == "__main__":
    main()
