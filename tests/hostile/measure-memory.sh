#!/usr/bin/env bash
# Measures fax2pbm (and, where an X server can be had, faxshow) on every
# hostile file: the largest resident size, libraries included, must stay
# within the page buffer the file declares (inside the buffer limit) plus
# 64 MiB, and every run must end within a generous time. Prints a line of
# figures per file. This measures; it is no timed test.
# Usage: measure-memory.sh BUILD-FOLDER [--faxshow]
#   --faxshow measures the viewer too, on the X server of DISPLAY (run the
#   script under xvfb-run -a for a virtual one).
# Exit 0 when every file stays within its bounds, 1 otherwise, 77 when
# /usr/bin/time is missing.
set -u

build=$(cd "${1:?usage: $0 BUILD-FOLDER [--faxshow]}" && pwd)
with_viewer=${2:-}
fax2pbm=$build/export/fax2pbm
faxshow=$build/viewer/control/faxshow
make_files=$build/tests/hostile/make_hostile_files
fixed_share=$((64 << 20))
seconds=60  # a hang, not a slow run, reaches this

if [ ! -x /usr/bin/time ]; then
  echo "SKIP: /usr/bin/time is not installed (apt-get install time)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_files" "$work/files" || exit 1
unset FAXSHOW_BUFFER_LIMIT

failures=0
largest_over=0
# One program on one file: sets rss (bytes), wall and cpu (seconds), rc.
measure() {
  local stats
  /usr/bin/time -o "$work/time" -f '%M %e %U %S %x' timeout --foreground -s KILL "$seconds" "$@" \
    >/dev/null 2>"$work/err"
  stats=$(tail -n 1 "$work/time")
  read -r rss_kib wall user sys rc <<<"$stats"
  rss=$((rss_kib * 1024))
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
}

check() {
  local program=$1 name=$2 buffer=$3 answer=$4
  local bound=$((buffer + fixed_share))
  local verdict=ok
  if [ "$rss" -gt "$bound" ]; then verdict="OVER THE BOUND"; failures=$((failures + 1)); fi
  case $answer:$rc in
    decodes:0 | may-decode:0 | may-decode:1 | refused:1 | any:*) ;;
    *) verdict="EXIT $rc, NOT THE ANSWER ($answer)"; failures=$((failures + 1)) ;;
  esac
  if [ "$rc" = 137 ] || [ "$rc" = 9 ]; then verdict="DID NOT END in ${seconds}s"; failures=$((failures + 1)); fi
  printf '%-11s %-40s %8.1f MiB of %8.1f MiB  %6ss wall %6ss cpu  exit %-3s %s\n' "$program" "$name" \
    "$(awk -v b="$rss" 'BEGIN { print b / 1048576 }')" "$(awk -v b="$bound" 'BEGIN { print b / 1048576 }')" \
    "$wall" "$cpu" "$rc" "$verdict"
}

echo "max resident size of each run against its bound (page buffer + 64 MiB)"
while IFS=$'\t' read -r name buffer answer; do
  measure "$fax2pbm" "$work/files/$name.tif" </dev/null
  check fax2pbm "$name" "$buffer" "$answer"
done <"$work/files/manifest.tsv"

# The forgiving reading: its searches must end within the same generous
# time, and within the same memory. Exit 3 (damage reported) is an answer too.
while IFS=$'\t' read -r name buffer _; do
  measure "$fax2pbm" -d "$work/files/$name.tif" </dev/null
  check "fax2pbm -d" "$name" "$buffer" any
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
  else
    echo "faxshow: not measured (an X server, e.g. xvfb-run -a, and xdotool are needed)"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "measure-memory: $failures runs over their bounds"
  exit 1
fi
echo "measure-memory: every run within its bounds"
