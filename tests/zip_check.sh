#!/usr/bin/env bash
# Builds the Windows zip (make package ARCH=win64), checks what it holds,
# then builds it again from a copy of the sources in another folder, under
# another time zone, locale and umask, and checks that it is the same
# bytes; names the entries that differ when it is not.
set -euo pipefail
cd "$(dirname "$0")/.."
make -s package ARCH=win64 >/dev/null
first="$(ls build-cross-win64/numsort-defscan-*-win64.zip)"
folder="$(basename "$first" .zip)"
want="$folder/LICENSE.txt $folder/defscan.exe $folder/defscan.html $folder/numsort.exe $folder/numsort.html"
got="$(python3 -c 'import sys, zipfile; print(" ".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$first")"
[ "$got" = "$want" ] || { echo "the zip holds: $got"; exit 1; }
echo "ok: $first holds the two programs, their manuals and the licence"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# Outside any git checkout: the time stamps must not depend on git.
git ls-files -z | xargs -0 tar -cf - | tar -xf - -C "$scratch"
(cd "$scratch" && umask 077 && unset SOURCE_DATE_EPOCH && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
  make -s package ARCH=win64 >/dev/null 2>&1)
second="$(ls "$scratch"/build-cross-win64/numsort-defscan-*-win64.zip)"
if ! cmp -s "$first" "$second"; then
  echo "the zip is not reproducible: these entries differ"
  python3 - "$first" "$second" <<'PY'
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:])
for name in sorted(set(a.namelist()) | set(b.namelist())):
    if name not in a.namelist() or name not in b.namelist() or a.read(name) != b.read(name) \
            or a.getinfo(name).date_time != b.getinfo(name).date_time:
        print("  " + name)
PY
  exit 1
fi
echo "ok: the zip is the same bytes when built again elsewhere"
