#!/usr/bin/env bash
# Prints the Depends line of a cross-built package: dpkg-shlibdeps on the
# two programs, finding the target's libraries in the cross sysroot
# (/usr/TRIPLE/lib), whose packages (libc6-ARCH-cross and the like) name
# the target's own: libc6:ARCH, libgcc-s1-ARCH-cross.  Within a package of
# that architecture those are libc6 and libgcc-s1.
#
# usage: packaging/cross_depends.sh BUILD_DIR TRIPLE ARCH
set -euo pipefail
build="$(realpath "$1")"
triple="$2"
arch="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debian"
printf 'Source: numsort-defscan\n\nPackage: numsort-defscan\nArchitecture: any\n' \
  >"$work/debian/control"
# DEB_HOST_ARCH makes it read the programs with the target's objdump; the
# loader of a 64-bit MIPS target is in lib64.
line="$(cd "$work" && DEB_HOST_ARCH="$arch" dpkg-shlibdeps -O -l"/usr/$triple/lib" \
  -l"/usr/$triple/lib64" "$build/numsort/numsort" "$build/defscan/defscan" 2>/dev/null)"
deps="${line#shlibs:Depends=}"
[ -n "$deps" ] && [ "$deps" != "$line" ] || { echo "dpkg-shlibdeps gave nothing" >&2; exit 1; }
echo "$deps" | sed -e "s/:$arch\b//g" -e "s/-$arch-cross\b//g"
