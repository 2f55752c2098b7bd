#!/usr/bin/env python3
"""make package ARCH=win64: a zip of the two Windows programs, their manuals
as HTML and the licence, the same bytes from every build of one commit.

usage: packaging/windows_zip.py BUILD VERSION

BUILD holds the MinGW-w64 build (numsort/numsort.exe, defscan/defscan.exe).
Every entry's time is SOURCE_DATE_EPOCH's (the changelog's date), the entries
are in a fixed order with fixed modes, the programs are stripped, and the
linker leaves no time stamp in them (cmake/toolchains/win64.cmake).
"""
import os
import subprocess
import sys
import time
import zipfile


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, version = sys.argv[1], sys.argv[2]
    stamp = time.gmtime(max(int(os.environ.get("SOURCE_DATE_EPOCH", "315532800")), 315532800))
    folder = f"numsort-defscan-{version}-win64"
    entries = []
    for prog in ("numsort", "defscan"):
        exe = os.path.join(build, prog, f"{prog}.exe")
        stripped = os.path.join(build, f"{prog}.stripped.exe")
        subprocess.run(["x86_64-w64-mingw32-strip", "-o", stripped, exe], check=True)
        with open(stripped, "rb") as f:
            entries.append((f"{prog}.exe", f.read()))
        html = subprocess.run(["mandoc", "-T", "html", f"{prog}/{prog}.1"],
                              check=True, capture_output=True).stdout
        entries.append((f"{prog}.html", html))
    with open("LICENSE", "rb") as f:
        # The licence with Windows line ends, for Notepad's older versions.
        entries.append(("LICENSE.txt", f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")))
    out = os.path.join(build, f"{folder}.zip")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in sorted(entries):
            info = zipfile.ZipInfo(f"{folder}/{name}", date_time=stamp[:6])
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            info.create_system = 0  # MS-DOS: no Unix owner or modes to differ
            z.writestr(info, data)
    print(out)


if __name__ == "__main__":
    main()
