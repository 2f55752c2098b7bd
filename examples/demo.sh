#!/bin/sh
# `make demo`: runs each program on its bundled example as a person would,
# and shows the commands (paste them to try) with what came out.
# usage: examples/demo.sh BUILD_DIR
set -eu
build="${1:-build}"
out="$build/demo"
mkdir -p "$out"

show() { printf '$ %s\n' "$*"; }

show "cat examples/numbers.txt"
cat examples/numbers.txt
show "echo 'examples/numbers.txt $out/sorted.txt' | $build/numsort/numsort"
echo "examples/numbers.txt $out/sorted.txt" | "$build/numsort/numsort"
show "cat $out/sorted.txt"
cat "$out/sorted.txt"
echo
echo

# defscan prompts for each name; at a console the names typed appear after
# the prompts, as shown here.
show "$build/defscan/defscan"
printf 'examples/ring.c\n%s\n' "$out/defines.txt" | "$build/defscan/defscan" |
  sed -e "s|filein:  |filein:  examples/ring.c\n|" -e "s|fileout:  |fileout:  $out/defines.txt\n|"
show "cat $out/defines.txt"
cat "$out/defines.txt"
echo
