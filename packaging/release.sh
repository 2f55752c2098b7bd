#!/usr/bin/env bash
# make release: every package this project makes, in one folder with their
# checksums: the Debian package for each Debian 12 architecture the project
# tests (amd64 natively, the others cross-built), the Windows zip, a
# tarball of the two programs linked statically for each of those
# architectures and riscv64 (make static; each checked by
# tests/static_check.py in an empty root against the native dynamic
# build), and the sources of the commit (git archive), then SHA256SUMS,
# which `sha256sum -c SHA256SUMS` checks in that folder.  Each package is
# reproducible: the same commit gives the same bytes.
#
# usage: packaging/release.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
# The tarball is the commit's; the packages must be too.
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "make release: commit or stash the changes first: the sources are the commit's" >&2
  exit 1
fi
version="$(sed -n 's/^project(numsort_defscan VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
out="$build/release"
rm -rf "$out"
mkdir -p "$out"
host="$(dpkg --print-architecture)"
for arch in amd64 arm64 armhf armel i386 mips64el ppc64el s390x; do
  if [ "$arch" = "$host" ]; then
    # Natively, in a build of its own with the default options, whatever
    # $build was configured with.
    echo "== the package for $arch (native)"
    deb="$(make -s package BUILD="$build/release-native" | tail -n 1)"
  elif [ -f "cmake/toolchains/$arch.cmake" ]; then
    echo "== the package for $arch (cross-built)"
    deb="$(make -s package ARCH="$arch" | tail -n 1)"
  else
    echo "== no package for $arch: no toolchain file to cross-build it from this $host machine"
    continue
  fi
  cp "$deb" "$out/"
done
tarballs=()
for arch in amd64 arm64 armhf armel i386 mips64el ppc64el riscv64 s390x; do
  if [ "$arch" != "$host" ] && [ ! -f "cmake/toolchains/$arch.cmake" ]; then
    echo "== no static tarball for $arch: no toolchain file to cross-build it from this $host machine"
    continue
  fi
  echo "== the static programs for $arch"
  tarballs+=("$(make -s static ARCH="$arch" | tail -n 1)")
done
echo "== the static programs in an empty root, against the dynamic build of $host"
tests/static_check.py "$build/release-native" "${tarballs[@]}"
cp "${tarballs[@]}" "$out/"
echo "== the Windows zip"
cp "$(make -s package ARCH=win64 | tail -n 1)" "$out/"
echo "== the sources"
# git archive stamps every file with the commit's time.
git archive --format=tar --prefix="numsort-defscan-$version/" HEAD |
  gzip -9n >"$out/numsort-defscan-$version.tar.gz"
(cd "$out" && sha256sum -- * >SHA256SUMS && sha256sum -c --quiet SHA256SUMS)
echo "wrote $out:"
ls "$out"
