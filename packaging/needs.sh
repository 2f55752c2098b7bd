#!/usr/bin/env bash
# Stops a make target before it starts when Debian packages it needs are
# not installed, naming every one of them and the command that installs
# them, instead of letting a tool fail halfway with a message of its own.
#
# usage: packaging/needs.sh "make TARGET" PACKAGE...
set -euo pipefail
what="$1"
shift
missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "$what needs these packages: ${missing[*]}" >&2
  echo "(apt-get install ${missing[*]})" >&2
  exit 1
fi
