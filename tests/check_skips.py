#!/usr/bin/env python3
"""usage: tests/check_skips.py BUILD [NAME]

Says which tests of the last ctest run in BUILD skipped, and why: each
test ctest reports as skipped or disabled, and each test skipped inside a
ctest entry that runs a whole test program (as the entries under qemu
do).  With NAME,
the build's name in tests/skips.txt, it also holds them to that list: a
skip the list does not allow for NAME, or whose reason is not the one
listed, fails the run (status 1)."""
import fnmatch
import os
import re
import subprocess
import sys

LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "skips.txt")


def gtest_skips(out):
    """(test, reason) for each test GoogleTest skipped in one output: the
    lines after a "file:line: Skipped" line up to the test's "[  SKIPPED ]"
    line are its reason."""
    reason = None
    for line in out.split("\n"):
        if line.endswith(": Skipped"):
            reason = []
        elif reason is not None and line.startswith("[  SKIPPED ] ") and line.endswith(")"):
            yield line.split()[3], " ".join(" ".join(reason).split())
            reason = None
        elif reason is not None:
            reason.append(line)


def outputs_of(build):
    """Each entry of the last ctest run in build, by name, with its output."""
    with open(os.path.join(build, "Testing", "Temporary", "LastTest.log"), errors="replace") as f:
        log = f.read()
    outputs = {}
    for entry in re.split(r"^\d+/\d+ Testing: ", log, flags=re.M)[1:]:
        name = entry.split("\n", 1)[0].strip()
        out = entry.split("\nOutput:\n", 1)[-1].split("\n<end of output>", 1)[0]
        outputs[name] = out.split("\n", 1)[-1] if out.startswith("---") else out
    return outputs


def skips(build, outputs):
    """(test, reason) for each skip of the last ctest run in build: every
    test ctest did not run or counted as skipped (LastTestsDisabled.log,
    which also names the disabled ones), with the reason its output gives,
    and every test GoogleTest skipped inside an entry of another name,
    called "ENTRY: TEST"."""
    folder = os.path.join(build, "Testing", "Temporary")
    not_run = []
    disabled = os.path.join(folder, "LastTestsDisabled.log")
    # ctest writes the list just after the log, and leaves an earlier
    # run's where the last run skipped nothing: an older list is not this
    # run's.
    last_log = os.path.getmtime(os.path.join(folder, "LastTest.log"))
    if os.path.exists(disabled) and os.path.getmtime(disabled) >= last_log - 1:
        with open(disabled, errors="replace") as f:
            not_run = [line.split(":", 1)[1].strip() for line in f if ":" in line]
    for name in not_run:
        out = outputs.get(name, "")
        own = [reason for test, reason in gtest_skips(out) if test == name]
        if out.startswith("skipped:"):
            own.append(out[len("skipped:"):].strip())
        yield name, own[0] if own else "(did not run, and gave no reason)"
    for name, out in outputs.items():
        for test, reason in gtest_skips(out):
            if test != name:
                yield f"{name}: {test}", reason


def kernels_here(build, outputs):
    """The kernels the build carries that this processor runs, as the
    build's list_kernels says (bench/list_kernels.cpp): its entry in the
    test log, which ran it as the build's tests run (under its emulator
    too), or else the program itself."""
    out = outputs.get("list_kernels")
    if out is None:
        try:
            out = subprocess.run([os.path.join(build, "bench", "list_kernels")],
                                 capture_output=True, text=True, check=True).stdout
        except (OSError, subprocess.CalledProcessError):
            out = ""
    rows = (line.split("\t") for line in out.split("\n"))
    return {row[0] for row in rows if len(row) >= 3 and row[2] in ("chosen", "runs")}


def allowed(build, running):
    """The list's (test pattern, reason) pairs that hold for this build:
    its own lines, every build's (*), and those of each kernel that does
    not run here (kernel:NAME, not among `running`)."""
    rules = []
    with open(LIST) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            where, pattern, reason = (field.strip() for field in line.split("|", 2))
            for w in where.split(","):
                w = w.strip()
                if w in ("*", build) or (w.startswith("kernel:") and w[7:] not in running):
                    rules.append((pattern, reason))
                    break
    return rules


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    outputs = outputs_of(sys.argv[1])
    found = sorted(set(skips(sys.argv[1], outputs)))
    build = sys.argv[2] if len(sys.argv) == 3 else None
    rules = allowed(build, kernels_here(sys.argv[1], outputs)) if build else []
    unexpected = 0
    for test, reason in found:
        ok = any(fnmatch.fnmatchcase(test, p) and r in reason for p, r in rules)
        mark = "" if not build or ok else "  <- not allowed for " + build
        unexpected += 0 if ok else 1
        print(f"skipped: {test}: {reason}{mark}")
    if build:
        print(f"{len(found)} skipped, {unexpected} of them not allowed for {build} "
              f"({os.path.relpath(LIST)})")
        sys.exit(1 if unexpected else 0)


if __name__ == "__main__":
    main()
