"""Small helpers for the benchmark scripts: timing a command with its peak
memory, and printing a figure beside its target."""
import subprocess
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


def side_by_side(times, runs):
    """Runs each command of runs (label -> (args, kwargs) for run) in turn,
    round after round, so that all of them meet the machine's other work
    alike; returns label -> (fastest wall time, largest peak memory)."""
    seen = {label: [] for label in runs}
    for _ in range(times):
        for label, (args, kwargs) in runs.items():
            seen[label].append(run(*args, **kwargs))
    return {label: (min(r[0] for r in rs), max(r[1] for r in rs)) for label, rs in seen.items()}


MISSED = []


def target(label, value, unit, op, goal):
    """Prints a figure beside its target, with a mark that stands out when
    the target is missed; op is ">=" or "<="."""
    met = value >= goal if op == ">=" else value <= goal
    mark = "ok" if met else "<<< MISSED"
    print(f"  {label:<34} {value:9.2f} {unit:<6} target {op} {goal:<6} {mark}")
    if not met:
        MISSED.append(label)
    return met
