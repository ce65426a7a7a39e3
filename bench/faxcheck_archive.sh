#!/usr/bin/env bash
# faxcheck over a generated archive of single-page faxes (mixed codings):
# -j 1 beside the same reading in one process with no report and beside
# fax2pbm -d run once per file; -j N beside -j 1; faxcheck -j N beside
# `parallel -j N tiffinfo -D`; and the largest resident size of a run.
# Usage: bench/faxcheck_archive.sh [build-folder] [file-count]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-bench}"
count="${2:-2000}"
faxcheck="$build/audit/faxcheck"
fax2pbm="$build/export/fax2pbm"
for p in "$faxcheck" "$fax2pbm" "$build/bench/audit/make_fax_archive" "$build/bench/audit/check_in_process"; do
  [ -x "$p" ] || { echo "no $p: run make bench first" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
archive="$work/archive"
"$build/bench/audit/make_fax_archive" "$archive" "$count"
find "$archive" -type f | LC_ALL=C sort > "$work/files"
echo "archive: $(wc -l < "$work/files") files, $(du -sk "$archive" | cut -f1) KiB"
cores=$(nproc)

# The best of `runs` runs of a command, in seconds.
best() {
  local runs=$1; shift
  local best_time=""
  for _ in $(seq "$runs"); do
    local start end t
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc -l)" = 1 ]; then best_time=$t; fi
  done
  printf '%.3f' "$best_time"
}

per_file_fax2pbm() { while IFS= read -r f; do "$fax2pbm" -d "$f" > /dev/null 2>&1 || true; done < "$work/files"; }

in_process=$(best 3 "$build/bench/audit/check_in_process" "$archive")
j1=$(best 3 "$faxcheck" -q -j 1 "$archive")
fax2pbm_each=$(best 1 per_file_fax2pbm)
printf 'in one process, no report:   %8.3f s\n' "$in_process"
printf 'faxcheck -j 1:               %8.3f s   %.2f x in one process (goal: at most 1.2)\n' "$j1" \
  "$(echo "$j1 / $in_process" | bc -l)"
printf 'fax2pbm -d once per file:    %8.3f s   faxcheck -j 1 is %.2f x of it (goal: at most 0.7)\n' \
  "$fax2pbm_each" "$(echo "$j1 / $fax2pbm_each" | bc -l)"

for n in 2 4 8 16; do
  [ "$n" -le "$cores" ] || break
  jn=$(best 3 "$faxcheck" -q -j "$n" "$archive")
  printf 'faxcheck -j %-2d:              %8.3f s   %.2f x faster than -j 1 (goal: at least %.1f)\n' "$n" "$jn" \
    "$(echo "$j1 / $jn" | bc -l)" "$(echo "0.7 * $n" | bc -l)"
done

if command -v tiffinfo > /dev/null && command -v parallel > /dev/null; then
  n=$(( cores < 4 ? cores : 4 ))
  tiffinfo_n=$(best 1 sh -c "parallel -j $n tiffinfo -D {} < '$work/files'")
  fc_n=$(best 3 "$faxcheck" -q -j "$n" "$archive")
  printf 'parallel -j %d tiffinfo -D:   %8.3f s   faxcheck -j %d is %.2f x of it (goal: at most 0.5)\n' "$n" \
    "$tiffinfo_n" "$n" "$(echo "$fc_n / $tiffinfo_n" | bc -l)"
else
  echo "parallel -j N tiffinfo -D: skipped (needs tiffinfo and GNU parallel)"
fi

if [ -x /usr/bin/time ]; then
  kib=$(/usr/bin/time -f %M "$faxcheck" -q -j 1 "$archive" 2>&1 > /dev/null | tail -1)
  # The largest page: a fine page, 1,728 x 2,200 at one bit a pixel.
  printf 'largest resident size (faxcheck and its workers): %d KiB; bound: the page buffer (%d KiB) + 64 MiB\n' \
    "$kib" $(( 1728 * 2200 / 8 / 1024 ))
fi
