#!/usr/bin/env python3
"""Checks the static tarballs (make static, make release): each holds the
two programs, their manual pages, the licence and the README; each program
is stripped and needs no shared library (no PT_INTERP, no DT_NEEDED:
readelf -ld); and each, run in an empty root that holds nothing but the
program and its input, gives the same output file, messages and exit
status as the native dynamic build on inputs of the differential
(tests/cross_diff.py) and on failures, while opening no file but the two
it was given and the system's memory figures (/proc/meminfo and the
control groups' files, which the memory budget reads): no locale, NSS or
iconv file, no library.

The host's programs run with chroot (as root; otherwise in an empty
folder, and it says so); on x86-64 also under qemu-x86_64 as a processor
without AVX, where they must choose their portable code at run time.
Other architectures' run under qemu-<arch>-static with -L pointing at an
empty folder.

usage: tests/static_check.py NATIVE_BUILD TARBALL...
"""
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

from cross_diff import number_inputs, word_inputs
from emulated import TRIPLES

MEMBERS = ["LICENSE", "README", "defscan", "defscan.1", "numsort", "numsort.1"]
HOST_QEMU = "qemu-x86_64-static"


def cases():
    """(program, what goes to standard input, the input's bytes or None)."""
    numbers, words = number_inputs(), word_inputs()
    found = []
    for name in ("numbers-0", "numbers-37", "numbers-200000", "bad-0", "bad-1", "bad-3", "bad-6"):
        found.append(("numsort", "in out\n", numbers[name]))
    for name in ("headers", "soup-0", "soup-7", "long-name"):
        found.append(("defscan", "in out\n", words[name]))
    found.append(("numsort", "in out\n", words["soup-0"]))
    for prog in ("numsort", "defscan"):
        found += [(prog, "missing out\n", None),  # no input file
                  (prog, "in in\n", "3 1 2\n#define A A\n"),  # the same file twice
                  (prog, "in", "2 1 0\n"),  # standard input ends before two names
                  (prog, "in /\n", "2 1 0\n")]  # an output that cannot be opened
    return found


def elf_problems(path):
    """What makes the program other than a static, stripped one."""
    headers = subprocess.run(["readelf", "-lhdS", "-W", path], check=True,
                             capture_output=True, text=True).stdout
    problems = []
    if re.search(r"^\s*INTERP\s", headers, re.M):
        problems.append("it names a program interpreter (PT_INTERP)")
    for lib in re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", headers):
        problems.append(f"it needs {lib} (DT_NEEDED)")
    if re.search(r"\]\s+\.symtab\s", headers):
        problems.append("it is not stripped (.symtab)")
    return problems


def run(cmd, names, cwd, env):
    # Found on this process's search path: the runs in a root have none.
    cmd = [shutil.which(cmd[0]) or cmd[0]] + cmd[1:]
    p = subprocess.run(cmd, input=names.encode(), cwd=cwd, env=env, capture_output=True,
                       timeout=600)
    out = os.path.join(cwd, "out")
    data = None
    if os.path.isfile(out):
        with open(out, "rb") as f:
            data = f.read()
        os.unlink(out)
    return p.returncode, p.stdout, p.stderr, data


def fresh_root(work, exe, text):
    """A folder holding nothing but the program and, if any, its input."""
    root = tempfile.mkdtemp(dir=work)
    shutil.copy2(exe, os.path.join(root, os.path.basename(exe)))
    if text is not None:
        with open(os.path.join(root, "in"), "wb") as f:
            f.write(text.encode("latin-1"))
    return root


def ways(arch, exe, root, empty):
    """(name, command, cwd) for each way the program runs in its root."""
    prog = os.path.basename(exe)
    host = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                          text=True).stdout.strip()
    if arch != host:
        return [("qemu", [TRIPLES[arch][1], "-L", empty, os.path.join(root, prog)], root)]
    if os.geteuid() == 0:
        found = [("chroot", ["chroot", root, f"/{prog}"], root)]
    else:
        found = [("an empty folder (not root: no chroot)", [os.path.join(root, prog)], root)]
    if host == "amd64":
        found.append(("qemu -cpu Nehalem", [HOST_QEMU, "-L", empty, "-cpu", "Nehalem",
                                            os.path.join(root, prog)], root))
    return found


def is_memory_figure(path):
    """Whether path is one of the files the memory budget reads (what the
    system can give: common/budget_posix.cpp), the only files besides its
    two that a program opens."""
    return path in ("/proc/meminfo", "/proc/self/cgroup", "/proc/self/statm") or \
        path.startswith("/sys/fs/cgroup/")


def opened_files(arch, exe, work, empty):
    """The files the program opens on a successful run, as qemu's -strace
    reports each open and openat."""
    root = fresh_root(work, exe, "3 3 1 2\n#define A A\n")
    qemu = HOST_QEMU if arch == "amd64" else TRIPLES[arch][1]
    p = subprocess.run([shutil.which(qemu) or qemu, "-L", empty, "-strace", os.path.join(root, os.path.basename(exe))],
                       input=b"in out\n", cwd=root, env={}, capture_output=True, timeout=600)
    return sorted(set(re.findall(r" open(?:at)?\((?:[^,\"]*,)?\"([^\"]*)\"",
                                 p.stderr.decode("latin-1"))))


def check_tarball(native, tarball, work):
    m = re.search(r"-([a-z0-9]+)-linux\.tar\.gz$", tarball)
    if not m:
        return [f"{tarball}: not named numsort-defscan-VERSION-ARCH-linux.tar.gz"]
    arch = m.group(1)
    where = tempfile.mkdtemp(dir=work)
    with tarfile.open(tarball) as t:
        names = t.getnames()
        top = os.path.basename(tarball)[:-len(".tar.gz")]
        wanted = [top] + [f"{top}/{n}" for n in MEMBERS]
        if sorted(names) != sorted(wanted):
            return [f"{arch}: the tarball holds {sorted(names)}, not {wanted}"]
        t.extractall(where)
    empty = tempfile.mkdtemp(dir=work)
    failures = []
    for prog in ("numsort", "defscan"):
        exe = os.path.join(where, top, prog)
        failures += [f"{arch} {prog}: {p}" for p in elf_problems(exe)]
        files = opened_files(arch, exe, work, empty)
        own = [f for f in files if f not in ("in", "out") and not is_memory_figure(f)]
        if own or "in" not in files or "out" not in files:
            failures.append(f"{arch} {prog}: opens {files}, not just in, out and the memory "
                            "figures")
    runs = 0
    for prog, names, text in cases():
        scratch = tempfile.mkdtemp(dir=work)
        if text is not None:
            with open(os.path.join(scratch, "in"), "wb") as f:
                f.write(text.encode("latin-1"))
        want = run([os.path.abspath(f"{native}/{prog}/{prog}")], names, scratch, os.environ)
        exe = os.path.join(where, top, prog)
        for way, cmd, cwd in ways(arch, exe, fresh_root(work, exe, text), empty):
            got = run(cmd, names, cwd, {})
            runs += 1
            if got != want:
                failures.append(f"{arch} {prog} {names!r} in {way}: status {got[0]} vs {want[0]}, "
                                f"stdout {got[1]!r} vs {want[1]!r}, stderr {got[2][:200]!r}, "
                                f"output {'the same' if got[3] == want[3] else 'differs'}")
    print(f"{arch}: {runs} runs in an empty root, "
          f"{'all as the dynamic build' if not failures else f'{len(failures)} failures'}")
    return failures


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    work = tempfile.mkdtemp()
    try:
        failures = []
        for tarball in sys.argv[2:]:
            failures += check_tarball(sys.argv[1], tarball, work)
    finally:
        shutil.rmtree(work)
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
