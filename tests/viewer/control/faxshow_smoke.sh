#!/usr/bin/env bash
# Smoke test of the real faxshow in an X server (Xvfb): it passes the banner
# from a pipe, opens its window on the first sample fax, takes the viewing
# keys from it, keeps drawing in a window smaller than its picture, goes on
# to the next file, and ends cleanly with exit code 0 on
# Escape, on a window close and on Ctrl+C (SIGINT).
# Usage: faxshow_smoke.sh <faxshow> <close_window> <samples>; exit 77 means skipped.
set -u

faxshow=$1
close_window=$2
samples=$3

if [ -z "${FAXSHOW_SMOKE_IN_X:-}" ]; then
  for tool in xvfb-run xauth Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed (apt-get install xvfb xauth xdotool)"
      exit 77
    fi
  done
  exec env FAXSHOW_SMOKE_IN_X=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$samples/letter-g4.tif" "$work/fax1.tif"
cp "$samples/memo-g3-lowres.tif" "$work/FAX2.TIF"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Starts faxshow on the pattern; sets pid and window (the window's id).
# In a sanitizer build the leak check stays off for the real binary: its
# tracer can die on the display libraries' threads at exit, and leaks of our
# own code are checked in-process by the viewer's other tests.
start_viewer() {
  printf C | ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$faxshow" "$work/fax*" /t >"$work/out" 2>"$work/err" &
  pid=$!
  window=$(timeout 10 xdotool search --sync --name "^faxshow - $work/fax1.tif\$" 2>/dev/null | head -1)
  [ -n "$window" ] || fail "no window titled with the first match appeared"
}

# Waits up to 10 s for faxshow to end; checks exit code 0 and the banner.
expect_clean_end() {
  local how=$1 rc
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$how: faxshow still running"
    kill "$pid"
  fi
  wait "$pid"
  rc=$?
  [ "$rc" -eq 0 ] || fail "$how: exit code $rc; stderr: $(cat "$work/err")"
  grep -q "Press 'C' to continue.. " "$work/out" || fail "$how: no banner"
  if xdotool search --name "^faxshow" >/dev/null 2>&1; then fail "$how: window left open"; fi
}

# The viewing keys on the two-page fax; minus on the first page sounds the
# bell; Enter goes on to the next match, whose path becomes the title.
start_viewer
if [ -n "$window" ]; then
  xdotool key --window "$window" minus Right Down Next ctrl+End End Home ctrl+Home \
    h a a h f b n r plus Prior minus
  # A window made smaller than the picture (as tiling window managers do):
  # the picture is scaled down into it and drawing goes on.
  xdotool windowsize "$window" 300 200
  sleep 0.3
  xdotool key --window "$window" Right Down h Right h
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || fail "faxshow died in a 300 x 200 window"
  xdotool windowsize "$window" 1300 1000
  sleep 0.3
  xdotool key --window "$window" Return
  timeout 10 xdotool search --sync --name "^faxshow - $work/FAX2.TIF\$" >/dev/null 2>&1 ||
    fail "Enter did not move on to the second match"
  xdotool key --window "$window" Escape
fi
expect_clean_end "Escape"
grep -q $'\a' "$work/out" || fail "no bell for a step back from the first page"

start_viewer
[ -n "$window" ] && "$close_window" "$window"
expect_clean_end "window close"

start_viewer
kill -INT "$pid"
expect_clean_end "SIGINT"

[ "$failures" -eq 0 ] && echo "faxshow smoke test passed"
exit "$failures"
