"""What the scripts that run programs under an emulator share: where
Debian keeps Wine, each Linux architecture's triple and qemu-user, and the
one rule for a run the emulator never started.

`emulated.py ARCH` prints the architecture's triple (tests/cross_test.sh
reads it), and fails for one there is no toolchain file for."""
import os
import re
import sys

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"

TOOLCHAINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "toolchains")


def toolchain(arch):
    """The triple (the cross sysroot is /usr/<triple>) and qemu-user
    program that cmake/toolchains/<arch>.cmake names, the one place each
    is written; None for what it does not name (win64 has no qemu)."""
    with open(os.path.join(TOOLCHAINS, f"{arch}.cmake")) as f:
        text = f.read()
    found = [re.search(rf"^set\({key} (\S+)\)$", text, re.M) for key in ("triple", "qemu")]
    return tuple(m.group(1) if m else None for m in found)


# Debian's triple and qemu-user program of each architecture there is a
# toolchain file for; win64 runs under Wine instead, and has no sysroot to
# give qemu.
TRIPLES = {arch: toolchain(arch) for arch in
           sorted(f[:-len(".cmake")] for f in os.listdir(TOOLCHAINS)
                  if f.endswith(".cmake") and f != "cross.cmake")}
TRIPLES["win64"] = (None, WINE)

# How often a run that never started is started again.
RETRIES = 3


def never_ran(status, printed):
    """True for a run that failed without printing a byte on standard
    output or standard error: how Wine's failure to start a program looks
    (under load, about one start in a few hundred).  The programs always
    print or end with status 0, and a test program prints GoogleTest's
    first line before any test; a program that dies before it prints
    anything does so every time it is started again, and still fails."""
    return status != 0 and not printed


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in TRIPLES:
        sys.exit(1)
    print(TRIPLES[sys.argv[1]][0] or "")
