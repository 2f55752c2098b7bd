#!/usr/bin/env bash
# Builds the static tarball of each architecture named (make static
# ARCH=...), then builds it again from a copy of the sources in another
# folder, outside git, under another time zone, locale and umask, and
# checks that it is the same bytes; then holds the tarballs to
# tests/static_check.py against the native dynamic build in BUILD_DIR.
#
# usage: tests/static_again.sh BUILD_DIR ARCH...
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: tests/static_again.sh BUILD_DIR ARCH...}"
shift
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
git ls-files -z | xargs -0 tar -cf - | tar -xf - -C "$scratch"
tarballs=()
for arch in "$@"; do
  first="$(make -s static ARCH="$arch" | tail -n 1)"
  second="$(cd "$scratch" && umask 077 && unset SOURCE_DATE_EPOCH &&
    TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 make -s static ARCH="$arch" | tail -n 1)"
  if ! cmp -s "$first" "$second"; then
    echo "the static tarball of $arch is not reproducible:"
    diff <(tar --full-time -tvzf "$first") <(tar --full-time -tvzf "$second") || true
    for prog in numsort defscan; do
      cmp "$(dirname "$first")/stage/bin/$prog" "$(dirname "$second")/stage/bin/$prog" || true
    done
    exit 1
  fi
  echo "ok: $(basename "$first") is the same bytes when built again elsewhere"
  tarballs+=("$first")
done
tests/static_check.py "$build" "${tarballs[@]}"
