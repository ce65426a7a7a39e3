#!/usr/bin/env bash
# Smoke test of the real faxshow in an X server (Xvfb): it passes the banner
# from a pipe, opens its window on the first sample fax with the page in its
# title, takes the viewing keys from it, keeps drawing in a window smaller
# than its picture, moves the view by a wheel notch, turns the page, goes on
# to the next file, and ends cleanly with exit code 0 on Escape, on a window
# close and on Ctrl+C (SIGINT); with /W it runs with standard input at its
# end and shows a fatal message in a message box, and where the window system
# cannot show one (an X server without core fonts), in a window of its own.
# Usage: faxshow_smoke.sh <faxshow> <close_window> <samples> <window_digest>;
# exit 77 means skipped.
set -u

faxshow=$1
close_window=$2
samples=$3
digest=$4

. "${0%/*}/in_x_server.sh" FAXSHOW_SMOKE_IN_X "$0" "$@" || exit 1

work=$(mktemp -d)
fontless_x=""
trap '[ -n "$fontless_x" ] && kill "$fontless_x" 2>/dev/null; rm -rf "$work"' EXIT
cp "$samples/letter-g4.tif" "$work/fax1.tif"        # two pages
cp "$samples/memo-g3-lowres.tif" "$work/FAX2.TIF"   # one page
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Waits up to 10 s for a window whose whole title is $1; prints its id.
window_titled() {
  timeout 10 xdotool search --sync --name "^$1\$" 2>/dev/null | head -1
}

# Starts faxshow on the pattern with the given options and the banner's C
# from a pipe; sets pid and window (the window's id). In a sanitizer build
# the leak check stays off for the real binary: its tracer can die on the
# display libraries' threads at exit, and leaks of our own code are checked
# in-process by the viewer's other tests.
start_viewer() {
  printf C | ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$faxshow" "$work/fax*" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  window=$(window_titled "faxshow - $work/fax1.tif - page 1 of 2")
  [ -n "$window" ] || fail "no window titled with the first match and its page appeared"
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
  grep -q "Version 2.10" "$work/out" || fail "$how: no banner"
  if xdotool search --name "^faxshow" >/dev/null 2>&1; then fail "$how: window left open"; fi
}

# What the window shows now, after the viewer has had time to draw it.
picture() {
  sleep 0.4
  "$digest" "$window"
}

# The viewing keys on the two-page fax; minus on the first page sounds the
# bell; plus and minus step the title's page; Enter goes on to the next
# match, whose path becomes the title.
start_viewer /t
if [ -n "$window" ]; then
  xdotool key --window "$window" minus Right Down Next ctrl+End End Home ctrl+Home \
    h a a h f b n r plus
  window_titled "faxshow - $work/fax1.tif - page 2 of 2" >/dev/null || fail "plus did not step the title's page"
  xdotool key --window "$window" Prior minus
  window_titled "faxshow - $work/fax1.tif - page 1 of 2" >/dev/null || fail "minus did not step the title's page"
  # A window made smaller than the picture (as tiling window managers do):
  # the picture is scaled down into it and drawing goes on.
  xdotool windowsize "$window" 300 200
  sleep 0.3
  xdotool key --window "$window" Right Down h Right h
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || fail "faxshow died in a 300 x 200 window"
  xdotool windowsize "$window" 640 480
  xdotool key --window "$window" ctrl+Home Home
  # A wheel notch toward the user moves the view down; U turns the page and
  # shows its top left, U again the upright page's; four L come back too.
  top_left=$(picture)
  xdotool mousemove --window "$window" 200 200 click 5
  [ "$(picture)" != "$top_left" ] || fail "a wheel notch did not move the view"
  xdotool key --window "$window" u
  turned=$(picture)
  [ "$turned" != "$top_left" ] || fail "U did not turn the page"
  xdotool key --window "$window" u
  [ "$(picture)" = "$top_left" ] || fail "U twice did not come back to the upright page's top left"
  xdotool key --window "$window" l
  [ "$(picture)" != "$top_left" ] || fail "L did not turn the page"
  xdotool key --window "$window" l l l
  [ "$(picture)" = "$top_left" ] || fail "four L did not come back to the upright page"
  xdotool key --window "$window" Return
  [ -n "$(window_titled "faxshow - $work/FAX2.TIF - page 1 of 1")" ] ||
    fail "Enter did not move on to the second match"
  xdotool key --window "$window" Escape
fi
expect_clean_end "Escape"
grep -q $'\a' "$work/out" || fail "no bell for a step back from the first page"
grep -q "Press 'C' to continue.. " "$work/out" || fail "no wait for C at the banner"

start_viewer
[ -n "$window" ] && "$close_window" "$window"
expect_clean_end "window close"

start_viewer
kill -INT "$pid"
expect_clean_end "SIGINT"

# Window only, as a file manager starts it: standard input at its end, no
# wait at the banner.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$faxshow" "$work/fax*" /W </dev/null >"$work/out" 2>"$work/err" &
pid=$!
window=$(window_titled "faxshow - $work/fax1.tif - page 1 of 2")
if [ -n "$window" ]; then
  xdotool key --window "$window" u Escape
else
  fail "/W with standard input at its end opened no window; it said: $(cat "$work/out")"
fi
expect_clean_end "/W"
grep -q "Press 'C'" "$work/out" && fail "/W waited at the banner"

# Window only on a file that is not TIFF: the message in a box of the window
# system as well as on standard output; closing the box ends the run.
printf 'not a TIFF file' >"$work/bad.tif"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$faxshow" "$work/bad.tif" /W </dev/null >"$work/out" 2>"$work/err" &
pid=$!
"$close_window" --name faxshow || fail "/W: no message box for a fatal error"
# On a busy machine the box may be slow to take the request: asked again
# while the run goes on, up to three times.
for _ in 1 2 3; do
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null || break
  "$close_window" --name faxshow >/dev/null 2>&1
done
if kill -0 "$pid" 2>/dev/null; then
  fail "/W: closing the message box did not end the run"
  kill "$pid"
fi
wait "$pid"
rc=$?
[ "$rc" -eq 1 ] || fail "/W: a fatal error gave exit code $rc"
grep -q "Program terminated: $work/bad.tif is not a proper TIFF file." "$work/out" ||
  fail "/W: the message is not on standard output: $(cat "$work/out")"

# An X server without core fonts, as a new desktop without xfonts-base: the
# window system's message box cannot be drawn, so the message comes in a
# window of faxshow's own, drawn with its font; a key, a click or its close
# button closes it and ends the run.
Xvfb -displayfd 5 -fp "" -nolisten tcp -screen 0 1280x1024x24 5>"$work/display" 2>"$work/xvfb.log" &
fontless_x=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ -s "$work/display" ]; then
  fontless=":$(head -1 "$work/display")"
  printf 'not a TIFF file' >"$work/bad1.tif"
  printf 'not a TIFF file' >"$work/bad2.tif"
  pictures=()
  for how in key click close; do
    case $how in
      key) options=("$work/bad1.tif" /W); said="$work/bad1.tif is not a proper TIFF file" ;;
      click) options=("$work/bad2.tif" /W); said="$work/bad2.tif is not a proper TIFF file" ;;
      close) options=("$work/bad1.tif" /W /Z); said="Unrecognized option /Z" ;;
    esac
    DISPLAY=$fontless ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      "$faxshow" "${options[@]}" </dev/null >"$work/out" 2>"$work/err" &
    pid=$!
    box=$(DISPLAY=$fontless timeout 10 xdotool search --sync --name '^faxshow$' 2>/dev/null | head -1)
    if [ -n "$box" ]; then
      sleep 0.4
      pictures+=("$(DISPLAY=$fontless "$digest" "$box")")
      case $how in
        key) DISPLAY=$fontless xdotool key --window "$box" space 2>/dev/null ;;
        click) DISPLAY=$fontless xdotool mousemove --window "$box" 20 20 click 1 ;;
        close) DISPLAY=$fontless "$close_window" "$box" ;;
      esac
    else
      fail "no fonts, $how: no window of faxshow's own for a fatal error"
    fi
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      fail "no fonts, $how: the message window did not close"
      kill "$pid"
    fi
    wait "$pid"
    rc=$?
    [ "$rc" -eq 1 ] || fail "no fonts, $how: a fatal error gave exit code $rc"
    grep -qxF "Program terminated: $said." "$work/out" ||
      fail "no fonts, $how: the message is not on standard output: $(cat "$work/out")"
  done
  # The two messages of one length differ in a digit: their windows are of
  # one size and differ only if the text is drawn.
  if [ "${#pictures[@]}" -eq 3 ]; then
    [ "${pictures[0]%% *}" = "${pictures[1]%% *}" ] || fail "no fonts: messages of one length in windows of two sizes"
    [ "${pictures[0]}" != "${pictures[1]}" ] || fail "no fonts: two messages showed the same picture"
    [ "${pictures[0]}" != "${pictures[2]}" ] || fail "no fonts: two messages showed the same picture"
  fi
else
  fail "no X server without fonts started: $(cat "$work/xvfb.log")"
fi

[ "$failures" -eq 0 ] && echo "faxshow smoke test passed"
exit "$failures"
