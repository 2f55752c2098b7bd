#!/usr/bin/env python3
"""usage: tests/wine_run.py PROGRAM.exe [ARG...]

The emulator ctest runs the Windows test programs with: runs PROGRAM
under Wine, and starts it again, RETRIES times at most, when Wine never
started it (tests/emulated.py says how that is told).  Each start made
again is said on standard error and, when RERUN_LOG names a file, noted
there in a line of its own, so that the caller can count them.  The
test programs read no standard input, so the program gets none; its
output is passed on once it ends, with its exit status."""
import os
import subprocess
import sys

from emulated import RETRIES, WINE, never_ran


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cmd = [WINE] + sys.argv[1:]
    for attempt in range(RETRIES + 1):
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True)
        if attempt == RETRIES or not never_ran(p.returncode, p.stdout, p.stderr):
            break
        note = (f"wine_run: Wine ended {os.path.basename(sys.argv[1])} with status "
                f"{p.returncode} before it printed anything; started again")
        print(note, file=sys.stderr, flush=True)
        log = os.environ.get("RERUN_LOG")
        if log:
            with open(log, "a") as f:
                f.write(" ".join(sys.argv[1:]) + "\n")
    sys.stdout.buffer.write(p.stdout)
    sys.stdout.buffer.flush()
    sys.stderr.buffer.write(p.stderr)
    sys.stderr.buffer.flush()
    sys.exit(p.returncode)


if __name__ == "__main__":
    main()
