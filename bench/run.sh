#!/usr/bin/env bash
# `make bench`: the side-by-side ratios of both programs against their
# yardsticks, each figure beside its target, and of inputs crafted against
# their hashes and probes against random ones; then a sweep over input
# sizes into CSV files and a log-log picture.  Everything it writes goes under
# BUILD_DIR/bench (data/ and results/, with the printout in
# results/summary.txt); nothing tracked is changed.
#
# usage: bench/run.sh BUILD_DIR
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
echo "make bench takes about 15 minutes on a 2-core machine and uses about 7 GB"
echo "of disk under $shown/bench (the 1 GiB single-word file is sparse)."
echo

# Each script prints every figure and exits with 1 when one missed its
# target; a miss fails `make bench`, once everything else has run.
# adversarial.py feeds each hash and probe inputs crafted against it,
# beside random controls.
missed=()
for script in numsort_bench.py defscan_bench.py adversarial.py; do
  python3 "$here/$script" "$build" "$data" || missed+=("$script")
  echo
done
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
