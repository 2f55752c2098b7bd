#!/usr/bin/env python3
"""usage: tests/wine_run.py PROGRAM.exe [ARG...]

The emulator ctest runs the Windows test programs with: runs PROGRAM
under Wine, and starts it again, RETRIES times at most, when Wine never
started it (tests/emulated.py says how that is told).  Each start made
again is said on standard error and, when RERUN_LOG names a file, noted
there in a line of its own, so that the caller can count them.  The test
programs read no standard input, so the program gets none; what it prints
is passed on as it comes, and its exit status (or the signal that ended
Wine) is this script's."""
import os
import signal
import subprocess
import sys
import threading

from emulated import RETRIES, WINE, never_ran


def run_once(cmd):
    """Runs cmd, passing on its standard output and standard error as they
    come; returns its status and whether it printed anything."""
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    printed = threading.Event()

    def pump(source, sink):
        for chunk in iter(lambda: source.read1(65536), b""):
            printed.set()
            sink.write(chunk)
            sink.flush()

    pumps = [threading.Thread(target=pump, args=(p.stdout, sys.stdout.buffer)),
             threading.Thread(target=pump, args=(p.stderr, sys.stderr.buffer))]
    for t in pumps:
        t.start()
    for t in pumps:
        t.join()
    return p.wait(), printed.is_set()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cmd = [WINE] + sys.argv[1:]
    for attempt in range(RETRIES + 1):
        status, printed = run_once(cmd)
        if attempt == RETRIES or not never_ran(status, printed):
            break
        print(f"wine_run: Wine ended {os.path.basename(sys.argv[1])} with status {status} before"
              " it printed anything; started again", file=sys.stderr, flush=True)
        log = os.environ.get("RERUN_LOG")
        if log:
            with open(log, "a") as f:
                f.write(" ".join(sys.argv[1:]) + "\n")
    if status < 0:
        # Ended by a signal: end by the same one.
        signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
    sys.exit(status)


if __name__ == "__main__":
    main()
