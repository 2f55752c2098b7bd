"""Small helpers for the benchmark scripts: timing a command with its peak memory."""
import os
import subprocess
import time


def run(cmd, stdin_text=None, stdout=subprocess.DEVNULL, cwd=None, env=None):
    """Runs cmd once; returns (seconds of wall time, peak resident MiB)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=stdout,
                            stderr=subprocess.DEVNULL, cwd=cwd, env=env)
    if stdin_text is not None:
        proc.stdin.write(stdin_text.encode())
    proc.stdin.close()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{cmd} exited with {proc.returncode}")
    return wall, usage.ru_maxrss / 1024.0


def best_of(times, *args, **kwargs):
    """The fastest of several runs (the least disturbed by the machine's
    other work), with the largest peak memory seen."""
    runs = [run(*args, **kwargs) for _ in range(times)]
    return min(r[0] for r in runs), max(r[1] for r in runs)
