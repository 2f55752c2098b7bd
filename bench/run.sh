#!/usr/bin/env bash
# `make bench`: the side-by-side ratios of both programs against their
# yardsticks, each figure beside its target, and of inputs crafted against
# their hashes and probes against random ones; then a sweep over input
# sizes into CSV files and a log-log picture.  Everything it writes goes under
# BUILD_DIR/bench (data/ and results/, with the printout in
# results/summary.txt); nothing tracked is changed.
#
# usage: [BASE=<commit>] bench/run.sh BUILD_DIR  (BASE: also time this tree
# against that commit, bench/against_base.py)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
data="$build/bench/data"
results="$build/bench/results"
mkdir -p "$data" "$results"
# Paths as printed: from the project's folder, whichever checkout it is.
shown="$(realpath --relative-to="$(dirname "$here")" "$build")"
# Everything printed is also kept beside the results.
exec > >(tee "$results/summary.txt") 2>&1

if [ ! -x /usr/bin/time ]; then
  echo "make bench needs GNU time for peak memory: apt-get install time" >&2
  exit 1
fi
echo "make bench takes about 25 minutes on a 2-core machine and uses about 7 GB"
echo "of disk under $shown/bench (the 1 GiB single-word file is sparse)."
echo

# The other fast-path tiers (the main build's FAST_PATHS_TIERS), each a
# build of its own with the main build's compiler, kept where it has this
# processor run other kernels than the main build and every tier kept
# before it (as their list_kernels say): on x86-64 with AVX2, avx2 and
# portable; without AVX2, portable; elsewhere none, as every tier there is
# the portable one.
cache="$build/CMakeCache.txt"
chosen() { "$1/bench/list_kernels" | awk -F '\t' '$3 == "chosen" { printf "%s ", $1 }'; }
seen=("$(chosen "$build")")
compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")"
own="$(sed -n 's/^FAST_PATHS:[A-Z]*=//p' "$cache")"
tiers=()
tier_args=()
for tier in $(sed -n 's/^FAST_PATHS_TIERS:[A-Z]*=//p' "$cache" | tr ';' ' '); do
  [ "$tier" = "$own" ] && continue
  dir="$build/bench/tiers/$tier"
  mkdir -p "$dir"
  if ! { cmake -S "$(dirname "$here")" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_CXX_COMPILER="$compiler" -DFAST_PATHS="$tier" -DBUILD_TESTING=OFF &&
         cmake --build "$dir" -j "$(nproc)" --target numsort defscan list_kernels; } \
       >"$dir/build.log" 2>&1; then
    echo "make bench: the $tier build failed; see $shown/bench/tiers/$tier/build.log"
    exit 1
  fi
  kernels="$(chosen "$dir")"
  if printf '%s\n' "${seen[@]}" | grep -qxF -- "$kernels"; then
    continue
  fi
  seen+=("$kernels")
  tiers+=("$tier")
  tier_args+=("$tier=$dir")
done
echo "fast-path tiers side by side: auto (the main build)${tiers[*]:+, ${tiers[*]}}"
echo

# Each script prints every figure and exits with 1 when one missed its
# target; a miss fails `make bench`, once everything else has run.
# adversarial.py feeds each hash and probe inputs crafted against it,
# beside random controls, at auto and at portable.
portable_args=()
for arg in "${tier_args[@]}"; do
  case "$arg" in portable=*) portable_args+=("$arg") ;; esac
done
missed=()
python3 "$here/numsort_bench.py" "$build" "$data" 10000000 7 "${tier_args[@]}" ||
  missed+=(numsort_bench.py)
echo
python3 "$here/defscan_bench.py" "$build" "$data" 7 "${tier_args[@]}" || missed+=(defscan_bench.py)
echo
python3 "$here/adversarial.py" "$build" "$data" 7 "${portable_args[@]}" || missed+=(adversarial.py)
echo
# With BASE=<commit>: this tree against that commit's build, tier by tier.
if [ -n "${BASE:-}" ]; then
  python3 "$here/against_base.py" "$build" "$BASE" "${tier_args[@]}" || missed+=(against_base.py)
  echo
fi
python3 "$here/sweep.py" "$build" "$results"
rm -f "$results/speed.png"  # never a picture of an earlier run
if command -v gnuplot >/dev/null; then
  machine="$(nproc)-core $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
  gnuplot -e "dir='$results'; machine='$machine'; day='$(date +%Y-%m-%d)'" "$here/plot.gp"
  echo "wrote $shown/bench/results/numsort.csv, defscan.csv and speed.png"
else
  echo "wrote $shown/bench/results/numsort.csv and defscan.csv; no picture: gnuplot is missing"
  echo "(apt-get install gnuplot-nox)"
fi
echo "make bench-results copies them into bench/results to be committed."
if ((${#missed[@]})); then
  echo "make bench: ${missed[*]} missed a target or failed (see above)"
  exit 1
fi
