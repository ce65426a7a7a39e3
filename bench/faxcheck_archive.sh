#!/usr/bin/env bash
# faxcheck over a generated archive of single-page faxes (mixed codings):
# -j 1 beside the same reading in one process with no report and beside
# fax2pbm -d run once per file; -j N beside -j 1; faxcheck -j N beside
# `parallel -j N tiffinfo -D`; and the largest resident size of a run.
# Beside each -j N, N processes reading an Nth of the files each in one
# process at once: what the machine gives N workers with no parent at all.
# Usage: bench/faxcheck_archive.sh [build-folder] [file-count]
# With FAXCHECK_BENCH_CORES set (say 0-7), every run is pinned to those
# cores with taskset, and -j N goes up to their count.
set -euo pipefail
if [ -n "${FAXCHECK_BENCH_CORES:-}" ] && [ -z "${FAXCHECK_BENCH_PINNED:-}" ]; then
  FAXCHECK_BENCH_PINNED=1 exec taskset -c "$FAXCHECK_BENCH_CORES" "$0" "$@"
fi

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

# The same loop with its heap kept as a worker keeps it (big blocks from
# the heap, none given back), which spares it a page fault per page of
# every file's buffers: the stricter of the two.
kept_heap() {
  GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864 \
    "$build/bench/audit/check_in_process" "$archive"
}

in_process=$(best 3 "$build/bench/audit/check_in_process" "$archive")
in_process_kept=$(best 3 kept_heap)
j1=$(best 3 "$faxcheck" -q -j 1 "$archive")
fax2pbm_each=$(best 1 per_file_fax2pbm)
printf 'in one process, no report:   %8.3f s\n' "$in_process"
printf '  the same, heap kept:       %8.3f s\n' "$in_process_kept"
printf 'faxcheck -j 1:               %8.3f s   %.2f x in one process (goal: at most 1.2), %.2f x with its heap kept\n' \
  "$j1" "$(echo "$j1 / $in_process" | bc -l)" "$(echo "$j1 / $in_process_kept" | bc -l)"
printf 'fax2pbm -d once per file:    %8.3f s   faxcheck -j 1 is %.2f x of it (goal: at most 0.7)\n' \
  "$fax2pbm_each" "$(echo "$j1 / $fax2pbm_each" | bc -l)"

# N checks in one process each over an Nth of the files, at once.
split_in_process() {
  local n=$1 part
  rm -f "$work"/part.*
  split -n "r/$n" -d -a 3 "$work/files" "$work/part."
  for part in "$work"/part.*; do "$build/bench/audit/check_in_process" - < "$part" & done
  wait
}

for n in 2 4 8 16; do
  [ "$n" -le "$cores" ] || break
  jn=$(best 3 "$faxcheck" -q -j "$n" "$archive")
  split_n=$(best 3 split_in_process "$n")
  printf 'faxcheck -j %-2d:              %8.3f s   %.2f x faster than -j 1 (goal: at least %.1f); %d in one process each at once: %.3f s (%.2f x faster than in one process)\n' \
    "$n" "$jn" "$(echo "$j1 / $jn" | bc -l)" "$(echo "0.7 * $n" | bc -l)" "$n" "$split_n" \
    "$(echo "$in_process / $split_n" | bc -l)"
done

if command -v tiffinfo > /dev/null && command -v parallel > /dev/null; then
  for n in 4 8; do
    [ "$n" -le "$cores" ] || break
    tiffinfo_n=$(best 1 sh -c "parallel -j $n tiffinfo -D {} < '$work/files'")
    fc_n=$(best 3 "$faxcheck" -q -j "$n" "$archive")
    printf 'parallel -j %d tiffinfo -D:   %8.3f s   faxcheck -j %d is %.2f x of it (goal: at most 0.5)\n' "$n" \
      "$tiffinfo_n" "$n" "$(echo "$fc_n / $tiffinfo_n" | bc -l)"
  done
else
  echo "parallel -j N tiffinfo -D: skipped (needs tiffinfo and GNU parallel)"
fi

if [ -x /usr/bin/time ]; then
  kib=$(/usr/bin/time -f %M "$faxcheck" -q -j 1 "$archive" 2>&1 > /dev/null | tail -1)
  # The largest page: a fine page, 1,728 x 2,200 at one bit a pixel.
  printf 'largest resident size (faxcheck and its workers): %d KiB; bound: the page buffer (%d KiB) + 64 MiB\n' \
    "$kib" $(( 1728 * 2200 / 8 / 1024 ))
fi
