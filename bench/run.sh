#!/usr/bin/env bash
# `make bench`: the side-by-side ratios of both programs against their
# yardsticks, then a sweep over input sizes into bench/results/*.csv and a
# log-log picture, bench/results/speed.png (gnuplot and GNU time are
# installed if missing).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
need=()
command -v gnuplot >/dev/null || need+=(gnuplot-nox)
[ -x /usr/bin/time ] || need+=(time)
if ((${#need[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q --no-install-recommends "${need[@]}"
fi
python3 "$here/numsort_bench.py" "$build"
echo
python3 "$here/defscan_bench.py" "$build"
echo
python3 "$here/sweep.py" "$build" "$here/results"
gnuplot -e "dir='$here/results'" "$here/plot.gp"
echo "wrote $here/results/numsort.csv, defscan.csv and speed.png"
