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
    "armel": ("arm-linux-gnueabi", "qemu-arm-static"),
    "win64": (None, WINE),
}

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
