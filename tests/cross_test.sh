#!/usr/bin/env bash
# make cross-test ARCH=<arch>: builds the programs and the whole test suite
# for a Debian architecture with its cross compiler, then runs the suite
# under qemu-user; ARCH=win64 builds for 64-bit Windows with MinGW-w64 and
# runs the suite under Wine.  Installs nothing: a missing package is named, and the
# run stops.  COMPILER=clang builds with clang for the same target;
# BUILD_ONLY=1 stops after the build (which already runs each test
# program once under qemu, to list its tests); PACKAGE=1 builds just the
# programs, without the tests, in build-package-<arch> (make package);
# PROGRAMS_ONLY=1 builds
# just the two programs.
set -euo pipefail
cd "$(dirname "$0")/.."
arch="${1:-}"
compiler="${COMPILER:-gcc}"
if [ -z "$arch" ] || [ "$arch" = cross ] || [ ! -f "cmake/toolchains/$arch.cmake" ]; then
  echo "usage: make cross-test" \
    "ARCH=s390x|i386|arm64|armhf|armel|ppc64el|mips64el|riscv64|win64 [COMPILER=clang]" >&2
  exit 2
fi

missing=()
need() {  # need PACKAGE: notes the package when it is not installed
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" || missing+=("$1")
}
if [ "$arch" = win64 ]; then
  if [ "$compiler" = clang ]; then
    echo "make cross-test ARCH=win64 builds with MinGW-w64's g++ only" >&2
    exit 2
  fi
  need g++-mingw-w64-x86-64-posix
  [ "${BUILD_ONLY:-0}" = 1 ] || need wine64
elif [ "$arch" = riscv64 ]; then
  # Not a release architecture of Debian 12: no crossbuild-essential
  # package, but its compiler is packaged.
  need g++-riscv64-linux-gnu
else
  need "crossbuild-essential-$arch"
fi
# A package's build runs nothing: no emulator, no tests.
if [ "${PACKAGE:-0}" != 1 ]; then
  [ "$arch" = win64 ] || need qemu-user-static
  need googletest
fi
need cmake
need python3
if [ "$compiler" = clang ]; then
  need clang
fi
if ((${#missing[@]})); then
  echo "make cross-test ARCH=$arch needs these packages: ${missing[*]}" >&2
  echo "(apt-get install ${missing[*]})" >&2
  exit 1
fi

# The triple of each architecture, from its toolchain file: tests/emulated.py.
triple="$(python3 tests/emulated.py "$arch")"
build="build-cross-$arch${compiler/gcc/}"
testing=ON
if [ "${PACKAGE:-0}" = 1 ]; then
  build="build-package-$arch${compiler/gcc/}" testing=OFF PROGRAMS_ONLY=1 BUILD_ONLY=1
fi
mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS=ON -DBUILD_TESTING="$testing" \
  -DCROSS_CLANG="$([ "$compiler" = clang ] && echo ON || echo OFF)" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
# qemu finds the target's loader and libraries in the cross sysroot; the
# library path keeps the guest's loader from taking the host's own
# libraries of the same kind, should the host have them.
export QEMU_LD_PREFIX="/usr/$triple"
export QEMU_SET_ENV="LD_LIBRARY_PATH=/usr/$triple/lib"
# Wine: its own prefix inside the build (made on the first run, so that
# nothing in the home folder is used or changed), and none of its notes.
export WINEPREFIX="$PWD/$build/wine"
export WINEDEBUG=-all
# Each start that tests/wine_run.py makes again is a line here.
export RERUN_LOG="$PWD/$build/wine-reruns.log"
rm -f "$RERUN_LOG"
if [ "${PROGRAMS_ONLY:-0}" = 1 ]; then
  cmake --build "$build" -j "$(nproc)" --target numsort defscan
else
  cmake --build "$build" -j "$(nproc)"
fi
if [ "${BUILD_ONLY:-0}" = 1 ]; then
  echo "built $build"
  exit 0
fi
if [ "$arch" = win64 ]; then
  # One Wine server for every test, instead of one started (for seconds)
  # by each; it ends with this script.  Wine's own services, which live on
  # with it, are started here, so that they hold no test's pipes open.
  /usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1
  /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
  trap '/usr/lib/wine/wineserver64 -k || true' EXIT
  # A full volume for the tests: a 1 MiB tmpfs as drive T:, where this
  # user may mount one (root); the tests that need it skip otherwise.
  small="$PWD/$build/small-volume"
  mkdir -p "$small"
  if mountpoint -q "$small" || mount -t tmpfs -o size=1m tmpfs "$small" 2>/dev/null; then
    trap '/usr/lib/wine/wineserver64 -k || true; umount "$small" || true' EXIT
    ln -sfn "$small" "$WINEPREFIX/dosdevices/t:"
    export NSTEST_SMALL_VOLUME='T:\'
  fi
fi
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" || status=$?
if [ "$arch" = win64 ]; then
  reruns=0
  if [ -f "$RERUN_LOG" ]; then
    reruns="$(wc -l <"$RERUN_LOG")"
  fi
  if [ "$reruns" = 0 ]; then
    echo "Wine started every run of the test programs at the first try"
  else
    echo "Wine ended $reruns runs of the test programs before they printed anything;" \
      "each was started again (tests/wine_run.py)"
  fi
fi
exit "$status"
