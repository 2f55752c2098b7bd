#!/usr/bin/env bash
# make static [ARCH=<arch>]: both programs linked statically
# (-DSTATIC_PROGRAMS=ON) and stripped, for any Linux of a Debian
# architecture (the host's, or one cmake/toolchains/ cross-builds for),
# built in build-static-<arch> and packed with their manual pages, the
# licence and packaging/static-README as
# build-static-<arch>/numsort-defscan-<version>-<arch>-linux.tar.gz, whose
# path is the last line printed.  The tarball is the same bytes from every
# build of one commit: fixed order, owner, modes and times
# (SOURCE_DATE_EPOCH, which the Makefile takes from packaging/changelog).
#
# usage: packaging/static_tarball.sh [ARCH]
set -euo pipefail
cd "$(dirname "$0")/.."
host="$(dpkg --print-architecture)"
arch="${1:-$host}"
if [ "$arch" = "$host" ]; then
  toolchain=()
  packaging/needs.sh "make static" cmake g++ binutils
elif [ "$arch" != win64 ] && [ -f "cmake/toolchains/$arch.cmake" ]; then
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch.cmake")
  if [ "$arch" = riscv64 ]; then
    packaging/needs.sh "make static ARCH=$arch" cmake g++-riscv64-linux-gnu
  else
    packaging/needs.sh "make static ARCH=$arch" cmake "crossbuild-essential-$arch"
  fi
else
  echo "usage: make static [ARCH=amd64|arm64|armhf|armel|i386|mips64el|ppc64el|riscv64|s390x]" >&2
  exit 2
fi
: "${SOURCE_DATE_EPOCH:?the time stamp of the files: make static sets it}"
version="$(sed -n 's/^project(numsort_defscan VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
build="build-static-$arch"
mkdir -p "$build"
cmake -S . -B "$build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DSTATIC_PROGRAMS=ON -DWARNINGS_AS_ERRORS=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target numsort defscan >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }
# The install's strip is the target's, and also drops the compiler's notes.
stage="$build/stage"
rm -rf "$stage"
cmake --install "$build" --strip --prefix "$PWD/$stage" >/dev/null
name="numsort-defscan-$version-$arch-linux"
dir="$build/tar/$name"
rm -rf "$build/tar"
mkdir -p "$dir"
for prog in numsort defscan; do
  cp "$stage/bin/$prog" "$dir/$prog"
  cp "$prog/$prog.1" "$dir/$prog.1"
done
cp LICENSE "$dir/LICENSE"
cp packaging/static-README "$dir/README"
chmod 755 "$dir" "$dir/numsort" "$dir/defscan"
chmod 644 "$dir/numsort.1" "$dir/defscan.1" "$dir/LICENSE" "$dir/README"
out="$PWD/$build/$name.tar.gz"
(cd "$build/tar" && tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
  --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name") | gzip -9n >"$out"
echo "$out"
