#!/usr/bin/env bash
# Installs both programs with `make install DESTDIR=...` and from the Debian
# package (dpkg -i into a scratch root), then checks in each root that the
# programs and manual pages are there, that the pages render without
# warnings, and that the installed programs do their job.  Then checks that
# `make uninstall` leaves no file behind, that the package builds the same
# twice, and that lintian finds nothing to say about it.
#
# usage: tests/install_check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

check_prefix() {
  local prefix="$1" work
  work="$(mktemp -d -p "$scratch")"
  for prog in numsort defscan; do
    test -x "$prefix/bin/$prog" || { echo "missing $prefix/bin/$prog"; exit 1; }
    local page="$prefix/share/man/man1/$prog.1.gz"
    test -f "$page" || { echo "missing $page"; exit 1; }
    if [ -n "$(zcat "$page" | groff -ww -z -mdoc 2>&1)" ]; then
      echo "groff warns about $page"; exit 1
    fi
    if command -v mandoc >/dev/null; then
      zcat "$page" | mandoc -T lint -W warning
    fi
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "EXIT STATUS"
  done
  local said
  said="$(echo "examples/numbers.txt $work/sorted.txt" | "$prefix/bin/numsort")"
  [ -z "$said" ] && [ "$(cat "$work/sorted.txt")" = "-1 1 3 4 5 " ] ||
    { echo "installed numsort misbehaves: '$said'"; exit 1; }
  said="$(printf 'examples/ring.c\n%s\n' "$work/names.txt" | "$prefix/bin/defscan")"
  [ "$said" = "Please, enter your filein:  Please, enter your fileout:  " ] &&
    [ "$(cat "$work/names.txt")" = "RING_SIZE RING_MASK EMPTY RING_SIZE " ] ||
    { echo "installed defscan misbehaves: '$said'"; exit 1; }
  echo "ok: $prefix"
}

# Builds the package again from a copy of the sources in another folder,
# later, under another time zone, locale and umask, and checks that it is
# the same bytes as $1; names the members that differ when it is not.
check_reproducible() {
  local first other="$scratch/elsewhere/tree"
  first="$(realpath "$1")"
  mkdir -p "$other"
  # A copy of the files alone, outside any git checkout: the time stamps
  # must not depend on whether git can be asked.
  git ls-files -z | xargs -0 tar -cf - | tar -xf - -C "$other"
  (cd "$other" && umask 077 && unset SOURCE_DATE_EPOCH && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
    make -s package BUILD=build-again >/dev/null 2>&1)
  local second
  second="$(ls "$other"/build-again/*.deb)"
  if ! cmp -s "$first" "$second"; then
    echo "the package is not reproducible: these members differ"
    for deb in "$first" "$second"; do
      mkdir -p "$scratch/x/$(basename "$(dirname "$deb")")"
      (cd "$scratch/x/$(basename "$(dirname "$deb")")" && ar x "$deb" &&
        for t in control data; do tar -tvzf "$t.tar.gz" >"$t.list"; done)
    done
    (cd "$scratch/x" && for f in debian-binary control.tar.gz data.tar.gz control.list data.list; do
      cmp -s "$(basename "$(dirname "$first")")/$f" build-again/"$f" || echo "  $f"
    done
      diff "$(basename "$(dirname "$first")")/data.list" build-again/data.list | head -20) || true
    exit 1
  fi
  echo "ok: the package is the same bytes when built again elsewhere"
}

make -s install BUILD="$build" DESTDIR="$scratch/destdir" PREFIX=/usr/local >/dev/null
check_prefix "$scratch/destdir/usr/local"
# The install is what configure lists for make uninstall, no more, no less.
got="$(cd "$scratch/destdir/usr/local" && find . -type f -o -type l | sed 's|^\./||' | sort)"
[ "$got" = "$(sort "$build/installed_files.txt")" ] ||
  { echo "make install put: $got; $build/installed_files.txt lists: $(cat "$build/installed_files.txt")"
    exit 1; }
make -s uninstall BUILD="$build" DESTDIR="$scratch/destdir" PREFIX=/usr/local >/dev/null
left="$(find "$scratch/destdir" -mindepth 1)"
[ -z "$left" ] || { echo "make uninstall left: $left"; exit 1; }
# Into a prefix whose bin/ was there before, then uninstalled from a build
# folder made afresh (as after make clean): the files go, bin/ stays.
mkdir -p "$scratch/prefix/bin"
make -s install BUILD="$build" PREFIX="$scratch/prefix" >/dev/null
make -s uninstall BUILD="$scratch/afresh" PREFIX="$scratch/prefix" >/dev/null
left="$(find "$scratch/prefix" -type f -o -type l)"
[ -z "$left" ] && [ -d "$scratch/prefix/bin" ] ||
  { echo "make uninstall from a fresh build folder left: ${left:-no bin/}"; exit 1; }
echo "ok: make uninstall"

rm -f "$build"/*.deb
make -s package BUILD="$build" >/dev/null 2>&1
check_reproducible "$build"/*.deb
root="$scratch/dpkg-root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
# The scratch root has no libc6 of its own: the host's serves the programs.
dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null \
  -i "$build"/*.deb >/dev/null 2>&1
dpkg --root="$root" -s numsort-defscan | grep -q "Status: install ok installed"
check_prefix "$root/usr"

# Every tag but the overridden ones (O:) counts, down to pedantic ones.
tags="$(lintian -EvIL +pedantic "$build"/*.deb 2>&1 | grep -E '^[EWIPX]:' || true)"
[ -z "$tags" ] || { echo "lintian: $tags"; exit 1; }
echo "ok: lintian"
