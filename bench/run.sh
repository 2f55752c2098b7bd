#!/usr/bin/env bash
# Runs both benchmarks against an existing build directory (default: build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
python3 "$here/numsort_bench.py" "$build"
echo
python3 "$here/defscan_bench.py" "$build"
