#!/usr/bin/env python3
"""Runs the programs of this machine and of other Debian architectures on
the same generated inputs, and checks that they give byte-identical output
files, messages and exit statuses.

usage: tests/cross_diff.py NATIVE_BUILD ARCH=CROSS_BUILD...
e.g.   tests/cross_diff.py build s390x=build-cross-s390x win64=build-cross-win64

Each Linux cross build's programs run under qemu-user, with the sysroot of
the architecture's Debian triple; the Windows build's (win64) run under
Wine.  An ARCH that names no such target (avx2, portable) is a native
build of another tier of FAST_PATHS, whose programs run directly.
"""
import glob
import os
import random
import subprocess
import sys
import tempfile

from emulated import RETRIES, TRIPLES, WINESERVER, never_ran

SEPARATORS = [" ", "\t", "\n", "\v", "\f", "\r", " \r\n", "\t \t"]


def number_inputs():
    """Numbers with every separator, sign and leading-zero length, each
    list starting at every offset of a 64-byte block; and lists that end
    in each kind of bad value."""
    rng = random.Random(14)
    values = [0, 7, -1, 42, 2147483647, -2147483648, 99999999, 100000000, -100000000, 123456789]
    values += [rng.randint(-2**31, 2**31 - 1) for _ in range(40)]
    inputs = {}
    for offset in range(64):
        tokens = []
        for k, v in enumerate(values * 3):
            sign = "-" if v < 0 else ["", "+"][k % 2]
            zeros = "0" * (k % 13)
            tokens.append(sign + zeros + str(abs(v)))
        text = " " * offset + str(len(tokens))
        for k, t in enumerate(tokens):
            sep = SEPARATORS[k % len(SEPARATORS)]
            # A value that starts with its sign needs no separator.
            text += ("" if t[0] in "+-" and k % 5 == 0 else sep) + t
        inputs[f"numbers-{offset}"] = text + "\n"
        bad = ["2147483648", "-2147483649", "12:", "7/", "+", "-", "x", "99999999999"]
        inputs[f"bad-{offset}"] = " " * offset + "4 1 2 3 " + bad[offset % len(bad)] + " 5"
    # Many values, for the fast paths' whole blocks.
    inputs["numbers-200000"] = "200000\n" + " ".join(
        str(rng.randint(-2**31, 2**31 - 1)) for _ in range(200000))
    return inputs


def word_inputs():
    """Real headers, word soups with the directive in and around words,
    and long names."""
    headers = sorted(glob.glob("/usr/include/**/*.h", recursive=True))
    rng = random.Random(15)
    picked = [headers[k * len(headers) // 1500] for k in range(min(1500, len(headers)))]
    text = ""
    for h in picked:
        with open(h, "rb") as f:
            text += f.read().decode("latin-1")
    inputs = {"headers": text}
    pieces = ["a", "b", "ab", "ba", "#define", "x#define", "#def", "ine", "AAAA", "\xe9", "\0",
              "a" * 70]
    spaces = [" ", "\t", "\n", "\v", "\f", "\r"]
    for k in range(20):
        words = []
        for _ in range(3000):
            words.append("".join(rng.choice(pieces) for _ in range(rng.randint(1, 3))))
            words.append(rng.choice(spaces) * rng.randint(1, 2))
        inputs[f"soup-{k}"] = "".join(words)
    inputs["long-name"] = "#define " + "N" * 100000 + " N " + "N" * 99999 + " x"
    return inputs


def run(cmd, names, cwd, env):
    p = subprocess.run(cmd, input=names.encode(), cwd=cwd, env=env, capture_output=True,
                       timeout=600)
    out = os.path.join(cwd, "out")
    data = open(out, "rb").read() if os.path.exists(out) else None
    if os.path.exists(out):
        os.unlink(out)
    return p.returncode, p.stdout, p.stderr, data


def never_started(result):
    """A run the emulator never started: no byte on either stream (the
    rule in emulated.py), and no output file either."""
    status, out, err, data = result
    return never_ran(status, bool(out or err)) and data is None


def built_tier(build):
    """The tier of FAST_PATHS the build in that folder was made with, or
    None where it says none."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("FAST_PATHS:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    native = sys.argv[1]
    crosses = [a.split("=", 1) for a in sys.argv[2:]]
    for arch, build in crosses:
        if arch not in TRIPLES and built_tier(build) != arch:
            # A misspelt architecture, or a tier named for a build of
            # another, would be run as a native build and compared as such.
            sys.exit(f"{arch}={build}: {arch} is no cross target, and {build} is no build of "
                     f"the tier {arch} (its FAST_PATHS is {built_tier(build)!r})")
    work = tempfile.mkdtemp()
    cases = [("numsort", n, t) for n, t in number_inputs().items()]
    cases += [("defscan", n, t) for n, t in word_inputs().items()]
    cases += [("numsort", "headers-as-numbers", word_inputs()["soup-0"])]
    for example in sorted(glob.glob("examples/*")):
        with open(example, "rb") as f:
            text = f.read().decode("latin-1")
        cases += [("numsort", example, text), ("defscan", example, text)]
    failed = 0
    for arch, build in crosses:
        if arch in TRIPLES and TRIPLES[arch][0] is None:
            # One Wine server for all the runs: started afresh for each run,
            # it would cost seconds every time.
            prefix = os.environ.get("WINEPREFIX", os.path.abspath(f"{build}/wine"))
            # Wine's own services start with the first program, and live
            # on with the server: started here, without the pipes of a run
            # whose end they would otherwise hold open.
            quiet = dict(env=dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all"), check=True,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, "-p"], **quiet)
            subprocess.run([TRIPLES[arch][1], "wineboot"], **quiet)
    for prog, name, text in cases:
        with open(os.path.join(work, "in"), "wb") as f:
            f.write(text.encode("latin-1"))
        want = run([os.path.abspath(f"{native}/{prog}/{prog}")], "in out\n", work, os.environ)
        for arch, build in crosses:
            triple, emulator = TRIPLES.get(arch, (None, None))
            if arch not in TRIPLES:
                env = os.environ
                exe = os.path.abspath(f"{build}/{prog}/{prog}")
            elif triple is None:
                env = dict(os.environ, WINEDEBUG="-all")
                env.setdefault("WINEPREFIX", os.path.abspath(f"{build}/wine"))
                exe = os.path.abspath(f"{build}/{prog}/{prog}.exe")
            else:
                env = dict(os.environ, QEMU_LD_PREFIX=f"/usr/{triple}",
                           QEMU_SET_ENV=f"LD_LIBRARY_PATH=/usr/{triple}/lib")
                exe = os.path.abspath(f"{build}/{prog}/{prog}")
            cmd = [exe] if emulator is None else [emulator, exe]
            got = run(cmd, "in out\n", work, env)
            # Wine has ended a run with status 1 before the program printed
            # anything (once in CI, on a busy machine; not seen in 400 runs
            # of the same input here): a run of any emulator that ends so
            # is made again, and said so.
            for _ in range(RETRIES):
                if got == want or not never_started(got):
                    break
                print(f"{arch} {prog} {name}: the emulator ended with status {got[0]} before the "
                      "program printed anything; run again")
                got = run(cmd, "in out\n", work, env)
            if got != want:
                failed += 1
                print(f"{arch} {prog} {name}: differs (status {got[0]} vs {want[0]}, "
                      f"stdout {got[1]!r} vs {want[1]!r}, stderr {got[2][:200]!r})")
    for arch, build in crosses:
        if arch in TRIPLES and TRIPLES[arch][0] is None:
            prefix = os.environ.get("WINEPREFIX", os.path.abspath(f"{build}/wine"))
            subprocess.run([WINESERVER, "-k"], env=dict(os.environ, WINEPREFIX=prefix))
    runs = len(cases) * len(crosses)
    print(f"differential: {runs - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
