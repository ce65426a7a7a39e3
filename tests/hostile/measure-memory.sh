#!/usr/bin/env bash
# Measures the programs on every hostile file: fax2pbm (with and without -d),
# fax2pdf -d and faxcheck's workers, and, where an X server can be had,
# faxshow, on every file and in its page grid on files of many pages. The
# largest resident size, libraries included, must stay within the page buffer
# the file declares (inside the buffer limit) plus 64 MiB, and every run must
# end within a generous time. Prints a line of figures per run and the worst
# of each program. This measures; it is no timed test.
# Usage: measure-memory.sh BUILD-FOLDER [--faxshow | PROGRAM]
#   --faxshow measures the viewer too, on the X server of DISPLAY (run the
#   script under xvfb-run -a for a virtual one), with xdotool; PROGRAM
#   (fax2pbm, fax2pdf or faxcheck) measures that one alone.
# Exit 0 when every run stays within its bounds, 1 otherwise, 77 when
# /usr/bin/time is missing.
#
# faxcheck forks a worker per file; GNU time reads the run's resource use
# as wait4 gives it, whose largest resident size is the larger of faxcheck's
# own and that of any child it waited for. A run of one file with -j 1 thus
# gives the worker's peak, or faxcheck's own where that is larger (measured
# alone on an empty folder and printed): a figure within the bound shows the
# worker within it.
set -u

build=$(cd "${1:?usage: $0 BUILD-FOLDER [--faxshow | PROGRAM]}" && pwd)
with_viewer=${2:-}
# Whether program $1 is measured in this run.
measured() { case ${with_viewer:-all} in all | --faxshow | "$1") return 0 ;; *) return 1 ;; esac; }
fax2pbm=$build/export/fax2pbm
fax2pdf=$build/export/fax2pdf
faxcheck=$build/audit/faxcheck
faxshow=$build/viewer/control/faxshow
make_files=$build/tests/hostile/make_hostile_files
fixed_share=$((64 << 20))
seconds=60  # a hang, not a slow run, reaches this
answer_seconds=5  # the grid answers a key within this

if [ ! -x /usr/bin/time ]; then
  echo "SKIP: /usr/bin/time is not installed (apt-get install time)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_files" "$work/files" || exit 1
unset FAXSHOW_BUFFER_LIMIT

failures=0
declare -A worst_name worst_rss worst_bound slowest_name slowest_wall
# One program on one file: sets rss (bytes), wall and cpu (seconds), rc;
# its standard output is left in $work/out.
measure() {
  local stats
  /usr/bin/time -o "$work/time" -f '%M %e %U %S %x' timeout --foreground -s KILL "$seconds" "$@" \
    >"$work/out" 2>"$work/err"
  stats=$(tail -n 1 "$work/time")
  read -r rss_kib wall user sys rc <<<"$stats"
  rss=$((rss_kib * 1024))
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
}

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# Judges the run just measured: its memory against the bound, its exit code
# against the file's answer (decodes, may-decode, refused; forgiving for the
# codes of -d; any), its time. Optional 5th argument: a verdict of its own.
check() {
  local program=$1 name=$2 buffer=$3 answer=$4 own=${5:-}
  local bound=$((buffer + fixed_share))
  local verdict=ok
  if [ "$rss" -gt "$bound" ]; then verdict="OVER THE BOUND"; failures=$((failures + 1)); fi
  case $answer:$rc in
    decodes:0 | may-decode:0 | may-decode:1 | refused:1 | forgiving:0 | forgiving:1 | forgiving:3 | any:*) ;;
    *) verdict="EXIT $rc, NOT THE ANSWER ($answer)"; failures=$((failures + 1)) ;;
  esac
  if [ -n "$own" ]; then verdict=$own; failures=$((failures + 1)); fi
  if [ "$rc" = 137 ] || [ "$rc" = 9 ]; then verdict="DID NOT END in ${seconds}s"; failures=$((failures + 1)); fi
  printf '%-14s %-40s %8s MiB of %8s MiB  %6ss wall %6ss cpu  exit %-3s %s\n' "$program" "$name" \
    "$(mib "$rss")" "$(mib "$bound")" "$wall" "$cpu" "$rc" "$verdict"
  # The worst of each program: the run nearest its bound (or past it).
  if [ -z "${worst_name[$program]:-}" ] ||
    [ $((rss * 1000 / bound)) -gt $((worst_rss[$program] * 1000 / worst_bound[$program])) ]; then
    worst_name[$program]=$name worst_rss[$program]=$rss worst_bound[$program]=$bound
  fi
  if [ -z "${slowest_name[$program]:-}" ] ||
    awk -v a="$wall" -v b="${slowest_wall[$program]}" 'BEGIN { exit !(a > b) }'; then
    slowest_name[$program]=$name slowest_wall[$program]=$wall
  fi
}

echo "max resident size of each run against its bound (page buffer + 64 MiB)"
measured fax2pbm && while IFS=$'\t' read -r name buffer answer; do
  measure "$fax2pbm" "$work/files/$name.tif" </dev/null
  check fax2pbm "$name" "$buffer" "$answer"
done <"$work/files/manifest.tsv"

# The forgiving reading: its searches must end within the same generous
# time, and within the same memory. Exit 3 (damage reported) is an answer too.
measured fax2pbm && while IFS=$'\t' read -r name buffer _; do
  measure "$fax2pbm" -d "$work/files/$name.tif" </dev/null
  check "fax2pbm -d" "$name" "$buffer" any
done <"$work/files/manifest.tsv"

# fax2pdf under -d: the page in its buffer, coded again a block of rows at a
# time, and the PDF written to a file beside the others.
measured fax2pdf && while IFS=$'\t' read -r name buffer _; do
  rm -f "$work/out.pdf"
  measure "$fax2pdf" -d -o "$work/out.pdf" "$work/files/$name.tif" </dev/null
  own=
  if [ "$rc" = 1 ] && [ -e "$work/out.pdf" ]; then own="EXIT 1 WITH A PDF LEFT"; fi
  check "fax2pdf -d" "$name" "$buffer" forgiving "$own"
done <"$work/files/manifest.tsv"

# faxcheck's workers, one file a run with one worker at a time: one line each,
# never timed out, too large or crashed.
mkdir "$work/empty"
if measured faxcheck; then
  measure "$faxcheck" -q -j 1 -t "$seconds" "$work/empty" </dev/null
  echo "faxcheck on no file (its own share): $(mib "$rss") MiB"
fi
measured faxcheck && while IFS=$'\t' read -r name buffer _; do
  measure "$faxcheck" -q -j 1 -t "$seconds" "$work/files/$name.tif" </dev/null
  status=$(sed -n '1s/^{"path":"[^"]*","status":"\([a-z-]*\)".*/\1/p' "$work/out")
  own=
  case $(wc -l <"$work/out"):$status in
    1:clean | 1:mislabelled | 1:damaged | 1:unreadable) ;;
    *) own="NOT ONE LINE OF A READABLE STATUS ($status)" ;;
  esac
  check "faxcheck" "$name" "$buffer" any "$own"
done <"$work/files/manifest.tsv"

if [ "$with_viewer" = --faxshow ]; then
  if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null 2>&1; then
    # The viewer passes its banner from a pipe and shows the page; a page it
    # shows is left with Escape once its window is there, a refused one ends
    # the run by itself (and the wait for its window with it). Each file is
    # shown as it is and with the forgiving reading (/D).
    for option in "" /D; do
      while IFS=$'\t' read -r name buffer answer; do
        ( for _ in $(seq 50); do
            w=$(xdotool search --name '^faxshow' 2>/dev/null | head -1)
            if [ -n "$w" ]; then sleep 0.3; xdotool key --window "$w" Escape 2>/dev/null; break; fi
            sleep 0.1
          done ) &
        sender=$!
        printf C >"$work/banner"
        measure "$faxshow" "$work/files/$name.tif" $option <"$work/banner"
        kill "$sender" 2>/dev/null
        wait "$sender" 2>/dev/null
        # The viewer ends a refused page with its own exit code; only the
        # memory and the time are its measure here.
        check "faxshow${option:+ $option}" "$name" "$buffer" any
      done <"$work/files/manifest.tsv"
    done

    # The page grid (V) on files of many pages: End, Home, then PgDn to the
    # last page, each key answered (the title names the page chosen) within
    # answer_seconds while the grid decodes the pages in view; then Escape
    # twice. The sender writes what it saw to $work/grid.
    title() { xdotool getwindowname "$1" 2>/dev/null; }
    chosen() { title "$1" | sed -n 's/.* - page \([0-9]*\) of .*/\1/p'; }
    # Waits until `$2 $1 ${@:3}` holds of window $1; prints the seconds
    # taken, or fails once answer_seconds have passed.
    await() {
      local w=$1 test=$2 start now
      shift 2
      start=$(date +%s.%N)
      while :; do
        if "$test" "$w" "$@"; then
          now=$(date +%s.%N)
          awk -v a="$start" -v b="$now" 'BEGIN { printf "%.2f", b - a }'
          return 0
        fi
        now=$(date +%s.%N)
        if awk -v a="$start" -v b="$now" -v s="$answer_seconds" 'BEGIN { exit !(b - a > s) }'; then return 1; fi
        sleep 0.02
      done
    }
    in_grid() { title "$1" | grep -q -- ' - pages'; }
    on_page() { [ "$(chosen "$1")" = "$2" ] && in_grid "$1"; }
    moved_from() { local now; now=$(chosen "$1"); [ -n "$now" ] && [ "$now" != "$2" ]; }
    # Waits until process $1 stops using the processor (the pages in view
    # decoded): its time unchanged over a few looks, 5 s at most.
    settled() {
      local last="" now still=0
      for _ in $(seq 50); do
        now=$(awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null) || return
        if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; fi
        [ "$still" -ge 3 ] && return
        last=$now
        sleep 0.1
      done
    }
    slowest=0.00
    keep_slowest() { slowest=$(awk -v a="$slowest" -v b="$1" 'BEGIN { printf "%.2f", (b > a ? b : a) }'); }
    grid_keys() {
      local w="" took pages before pid
      for _ in $(seq 100); do
        w=$(xdotool search --name '^faxshow' 2>/dev/null | head -1)
        [ -n "$w" ] && break
        sleep 0.1
      done
      if [ -z "$w" ]; then echo "NO WINDOW" >"$work/grid"; return; fi
      pid=$(xdotool getwindowpid "$w" 2>/dev/null)
      sleep 0.3
      xdotool key --window "$w" v 2>/dev/null
      if ! took=$(await "$w" in_grid); then echo "THE GRID DID NOT OPEN" >"$work/grid"; return; fi
      keep_slowest "$took"
      pages=$(title "$w" | sed -n 's/.* of \([0-9]*\) - pages.*/\1/p')
      xdotool key --window "$w" End 2>/dev/null
      if ! took=$(await "$w" on_page "$pages"); then echo "END NOT ANSWERED" >"$work/grid"; return; fi
      keep_slowest "$took"
      xdotool key --window "$w" Home 2>/dev/null
      if ! took=$(await "$w" on_page 1); then echo "HOME NOT ANSWERED" >"$work/grid"; return; fi
      keep_slowest "$took"
      # A screen at a time to the last page: every page comes into view and
      # is decoded before the next key.
      before=1
      while [ "$before" != "$pages" ]; do
        settled "$pid"
        xdotool key --window "$w" Page_Down 2>/dev/null
        if ! took=$(await "$w" moved_from "$before"); then
          echo "PAGE DOWN NOT ANSWERED after page $before" >"$work/grid"
          return
        fi
        keep_slowest "$took"
        before=$(chosen "$w")
      done
      settled "$pid"
      xdotool key --window "$w" Escape 2>/dev/null
      sleep 0.3
      xdotool key --window "$w" Escape 2>/dev/null
      echo "answered every key, $pages pages, slowest answer ${slowest}s" >"$work/grid"
    }
    for option in "" /D; do
      while IFS=$'\t' read -r name buffer; do
        rm -f "$work/grid"
        grid_keys &
        sender=$!
        printf C >"$work/banner"
        measure "$faxshow" "$work/files/$name.tif" $option <"$work/banner"
        wait "$sender" 2>/dev/null
        said=$(cat "$work/grid" 2>/dev/null || echo "NO ANSWER")
        own=
        case $said in answered*) ;; *) own=$said ;; esac
        check "faxshow grid${option:+ $option}" "$name" "$buffer" any "$own"
        echo "               $said"
      done <"$work/files/grid.tsv"
    done
  else
    echo "faxshow: not measured (an X server, e.g. xvfb-run -a, and xdotool are needed)"
  fi
fi

echo
echo "the worst run of each program (the nearest its bound), and the slowest"
for program in "${!worst_name[@]}"; do
  printf '%-18s %-40s %8s MiB of %8s MiB;  slowest %-40s %6ss\n' "$program" "${worst_name[$program]}" \
    "$(mib "${worst_rss[$program]}")" "$(mib "${worst_bound[$program]}")" "${slowest_name[$program]}" \
    "${slowest_wall[$program]}"
done | sort

if [ "$failures" -ne 0 ]; then
  echo "measure-memory: $failures runs over their bounds"
  exit 1
fi
echo "measure-memory: every run within its bounds"
