"""Small helpers for the benchmark scripts: timing a command with its peak
memory, and printing a figure beside its target."""
import atexit
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"


def run(cmd, stdin_text=None, stdout=subprocess.DEVNULL, cwd=None, env=None):
    """Runs cmd once; returns (seconds of wall time, peak resident MiB).

    The peak comes from GNU time, which starts the command from a small
    process of its own: a child forked from Python would report Python's
    resident set as its own peak."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        proc = subprocess.run([GNU_TIME, "-f", "%M", "-o", peak.name] + cmd,
                              input=None if stdin_text is None else stdin_text.encode(),
                              stdout=stdout, stderr=subprocess.DEVNULL, cwd=cwd, env=env)
        wall = time.perf_counter() - start
        if proc.returncode != 0:
            raise RuntimeError(f"{cmd} exited with {proc.returncode}")
        return wall, int(peak.read().split()[-1]) / 1024.0


def best_of(times, *args, **kwargs):
    """The fastest of several runs (the least disturbed by the machine's
    other work), with the largest peak memory seen."""
    runs = [run(*args, **kwargs) for _ in range(times)]
    return min(r[0] for r in runs), max(r[1] for r in runs)


class Rounds:
    """The wall times of each command, round by round, and its largest
    peak memory."""

    def __init__(self, results):
        self.times = [r[0] for r in results]
        self.peak = max(r[1] for r in results)

    def median(self):
        return statistics.median(self.times)


def side_by_side(times, runs):
    """Runs each command of runs (label -> (args, kwargs) for run) in turn,
    round after round, so that all of them meet the machine's other work
    alike; returns label -> Rounds."""
    seen = {label: [] for label in runs}
    for _ in range(times):
        for label, (args, kwargs) in runs.items():
            seen[label].append(run(*args, **kwargs))
    return {label: Rounds(rs) for label, rs in seen.items()}


def paired(num, den):
    """The ratio num / den of two commands' times within each round: the
    median, and the lowest and highest, as (median, low, high).  Pairing
    within a round cancels most of what the machine's other work does to
    both."""
    ratios = [a / b for a, b in zip(num.times, den.times)]
    return statistics.median(ratios), min(ratios), max(ratios)


_OUTPUTS = []


def output_dir(fallback):
    """A folder for the timed programs' outputs, removed when the script
    ends: in memory (/dev/shm) where there is one with 2 GB to spare, and
    under fallback otherwise.  Taking turns, a program that writes 110 MB
    to disk leaves dirty pages that are written back during the next
    program's run, and bill it."""
    if not _OUTPUTS:
        shm = "/dev/shm"
        in_memory = os.path.isdir(shm) and os.access(shm, os.W_OK) and \
            shutil.disk_usage(shm).free > 2 * 10**9
        os.makedirs(fallback, exist_ok=True)
        folder = tempfile.mkdtemp(prefix="numsort-defscan-bench-",
                                  dir=shm if in_memory else fallback)
        atexit.register(shutil.rmtree, folder, True)
        _OUTPUTS.append(folder)
    return _OUTPUTS[0]


def tiers(argv):
    """The builds of other fast-path tiers given as NAME=BUILD_DIR
    arguments, as (name, absolute folder) pairs in their order."""
    pairs = []
    for arg in argv:
        name, sep, folder = arg.partition("=")
        if not sep:
            sys.exit(f"a tier is NAME=BUILD_DIR, not {arg!r}")
        pairs.append((name, os.path.abspath(folder)))
    return pairs


def kernels_run(build):
    """The processor kernels a build runs here, by the instruction set of
    the reader it chooses, as its list_kernels says (bench/list_kernels.cpp):
    "avx512", "avx2", or "none" (the portable reader)."""
    listed = subprocess.run([os.path.join(build, "bench", "list_kernels")], capture_output=True,
                            text=True, check=True).stdout
    for line in listed.splitlines():
        name, job, here, needs, _ = line.split("\t")
        if job == "reader" and here == "chosen":
            return "none" if needs == "-" else name.split("_")[0]
    sys.exit(f"{build}/bench/list_kernels names no reader")


# The labels of the targets missed so far, for exit_if_missed.
MISSED = []


def print_times(rows):
    """One line per (label, seconds, what follows) row, aligned."""
    for label, seconds, rest in rows:
        print(f"  {label:<25}{seconds:7.3f} s  {rest}".rstrip())


def target_ratio(label, num, den, op, goal):
    """target() for the paired ratio num / den of two commands' Rounds."""
    median, low, high = paired(num, den)
    return target(label, median, "x", op, goal, (low, high))


def target(label, value, unit, op, goal, spread=None):
    """Prints a figure beside its target, with a mark that stands out when
    the target is missed; op is ">=" or "<=".  spread, the (low, high) of
    a paired ratio's rounds, is shown after it."""
    met = value >= goal if op == ">=" else value <= goal
    mark = "ok" if met else "<<< MISSED"
    rounds = f"  (rounds {spread[0]:.2f}-{spread[1]:.2f})" if spread else ""
    print(f"  {label:<34} {value:9.2f} {unit:<6} target {op} {goal:<6} {mark}{rounds}")
    if not met:
        MISSED.append(label)
    return met


def exit_if_missed(script):
    """Ends the script with status 1 when any target was missed, so that
    `make bench` fails; called once everything is printed."""
    if MISSED:
        print(f"{script}: {len(MISSED)} missed: {', '.join(MISSED)}")
        sys.exit(1)
