#!/usr/bin/env bash
# Times ifdprint (and tiffdump, when installed) on a file of many IFDs.
# Usage: bench/ifdprint_many_ifds.sh [build-folder] [ifd-count]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
count="${2:-10000}"
ifdprint="$build/taglister/ifdprint"
[ -x "$ifdprint" ] || { echo "no $ifdprint: run make build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
file="$work/many.tif"
python3 "$here/make_many_ifds.py" "$file" "$count"
echo "file: $count IFDs, $(stat -c %s "$file") bytes"

echo "ifdprint:"
time "$ifdprint" "$file" > "$work/ifdprint.out"
echo "  $(wc -l < "$work/ifdprint.out") lines"

if command -v tiffdump > /dev/null; then
  echo "tiffdump:"
  time tiffdump "$file" > "$work/tiffdump.out"
  echo "  $(wc -l < "$work/tiffdump.out") lines"
fi
