#!/usr/bin/env bash
# Builds the package of another architecture (make package ARCH=...) and
# checks what a cross build could get wrong: the architecture it is
# labelled with, dependencies named as the target's own packages (not the
# cross toolchain's), programs stripped by the target's strip, and a
# lintian run with nothing to say.
#
# usage: tests/cross_package_check.sh ARCH
set -euo pipefail
cd "$(dirname "$0")/.."
arch="${1:?usage: tests/cross_package_check.sh ARCH}"
deb="$(make -s package ARCH="$arch" | tail -n 1)"
fail() { echo "cross package $deb: $*"; exit 1; }
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "labelled $(dpkg-deb -f "$deb" Architecture)"
depends="$(dpkg-deb -f "$deb" Depends)"
case "$depends" in
  *libc6*) ;;
  *) fail "no libc6 in Depends: $depends" ;;
esac
case "$depends" in
  *":$arch"* | *-cross*) fail "Depends names the cross toolchain's packages: $depends" ;;
esac
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
for prog in numsort defscan; do
  what="$(file -b "$work/usr/bin/$prog")"
  case "$what" in
    *", stripped"*) ;;
    *) fail "$prog is not stripped: $what" ;;
  esac
done
if command -v lintian >/dev/null; then
  said="$(lintian -EvIL +pedantic "$deb" 2>&1 | grep -v "running with root privileges" || true)"
  [ -z "$said" ] || fail "lintian: $said"
fi
echo "ok: $deb ($depends)"
