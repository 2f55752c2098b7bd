"""What the scripts that run programs under an emulator share: where
Debian keeps Wine, each Linux architecture's triple and qemu-user, and the
one rule for a run the emulator never started."""

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"

# Debian's triple (the cross sysroot is /usr/<triple>) and qemu-user
# program of each architecture; win64 runs under Wine.
TRIPLES = {
    "s390x": ("s390x-linux-gnu", "qemu-s390x-static"),
    "i386": ("i686-linux-gnu", "qemu-i386-static"),
    "arm64": ("aarch64-linux-gnu", "qemu-aarch64-static"),
    "armhf": ("arm-linux-gnueabihf", "qemu-arm-static"),
    "win64": (None, WINE),
}

# How often a run that never started is started again.
RETRIES = 3


def never_ran(status, out, err):
    """True for a run that failed without a byte on standard output or
    standard error.  Under load, Wine now and then ends a program at once,
    before it ran (about one start in a few hundred); nothing we run does
    that itself: the programs end with status 0 or say that they failed,
    and a test program prints GoogleTest's first line before any test."""
    return status != 0 and not out and not err
