#!/usr/bin/env bash
# The viewer's pages keys in the real window under an X server (Xvfb): the
# whole page in grey (O) on a portrait and a landscape page, after L and in
# a resized window; the grid (V) of a 30-page file with a bad page, answering
# keys while it fills; go to page (G); printing (Ctrl+P) through a stand-in
# lp; saving turned (Ctrl+S) after U, read back through our loader and libtiff.
# Usage: faxshow_pages.sh <faxshow> <view_pages_files> <window_probe> <window_digest>;
# exit 77 means skipped.
set -u

faxshow=$1
files=$2
probe=$3
digest=$4

. "${0%/*}/in_x_server.sh" FAXSHOW_PAGES_IN_X "$0" "$@" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$files" make "$work" || { echo "FAIL: the test files could not be made"; exit 1; }
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

window_titled() {
  timeout 10 xdotool search --sync --name "^$1\$" 2>/dev/null | head -1
}

# Starts faxshow on one file; sets pid and window.
start_viewer() {
  local file=$1 pages=$2
  printf C | ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$faxshow" "$work/$file" >"$work/out" 2>"$work/err" &
  pid=$!
  window=$(window_titled "faxshow - $work/$file - page 1 of $pages")
  [ -n "$window" ] || fail "$file: no window"
  # The pointer away from the window, so that leaving O keeps the view.
  xdotool mousemove 1279 1023
}

end_viewer() {
  [ -n "$window" ] && xdotool key --window "$window" Escape 2>/dev/null  # its key-up finds the window gone
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$1: faxshow still running"
    kill "$pid"
  fi
  wait "$pid" || fail "$1: exit code $?; stderr: $(cat "$work/err")"
}

near() {  # near A B: |A - B| <= 1
  local d=$(($1 - $2))
  [ "$d" -ge -1 ] && [ "$d" -le 1 ]
}

# check_whole NAME LEFT RIGHT TOP BOTTOM INK_X INK_Y PAPER_X PAPER_Y: the
# paper's extent through (400, 200) and a black and a white place.
check_whole() {
  local name=$1 extent
  sleep 0.4
  extent=$("$probe" "$window" extent 400 200)
  read -r fx lx fy ly <<<"$extent"
  { near "$fx" "$2" && near "$lx" "$3" && near "$fy" "$4" && near "$ly" "$5"; } ||
    fail "$name: the page lies at $extent, not at $2 $3 $4 $5"
  [ "$("$probe" "$window" at "$6" "$7")" -lt 40 ] || fail "$name: no ink at $6,$7"
  [ "$("$probe" "$window" at "$8" "$9")" -gt 215 ] || fail "$name: no paper at $8,$9"
}

# O on a portrait page: 1728 x 2200 fits a 640 x 480 window as 377 x 480.
start_viewer portrait.tif 2
if [ -n "$window" ]; then
  before=$("$digest" "$window")
  xdotool key --window "$window" o
  check_whole "O, portrait" 131 507 0 479 169 48 470 48
  xdotool windowsize "$window" 900 700
  check_whole "O, resized to 900 x 700" 175 724 0 699 230 70 670 70
  xdotool windowsize "$window" 640 480
  sleep 0.3
  xdotool key --window "$window" o
  sleep 0.4
  [ "$("$digest" "$window")" = "$before" ] || fail "O twice did not come back to the view before"
  # After L the page is 2200 x 1728: 611 x 480, the black quarter at the bottom left.
  xdotool key --window "$window" l o
  check_whole "O after L" 14 625 0 479 75 432 75 48
  xdotool key --window "$window" h l l l
fi
end_viewer "O"

start_viewer landscape.tif 1
if [ -n "$window" ]; then
  xdotool key --window "$window" o
  check_whole "O, landscape" 14 625 0 479 75 48 560 48
fi
end_viewer "O, landscape"

# The grid of 30 pages, page 9 bad. A key pressed as it opens is taken
# while the pages decode.
start_viewer thirty.tif 30
if [ -n "$window" ]; then
  xdotool key --window "$window" v Right
  start=$(date +%s%N)
  answered=$(window_titled "faxshow - $work/thirty.tif - page 2 of 30 - pages")
  took=$((($(date +%s%N) - start) / 1000000))
  [ -n "$answered" ] || fail "V: the grid did not take Right"
  echo "the grid took a key pressed as it opened within ${took} ms"
  sleep 1
  # Page 9's box (column 4, row 2 of 5 x 3 cells from x = 40): stripes of
  # ink and paper; page 1's: its paper where the picture is.
  row=$("$probe" "$window" row 188)
  dark=0 light=0 i=0
  for v in $row; do
    if [ "$i" -ge 384 ] && [ "$i" -lt 480 ]; then
      [ "$v" -lt 40 ] && dark=$((dark + 1))
      [ "$v" -gt 215 ] && light=$((light + 1))
    fi
    i=$((i + 1))
  done
  { [ "$dark" -gt 20 ] && [ "$light" -gt 20 ]; } || fail "V: page 9 is not hatched ($dark dark, $light light)"
  [ "$("$probe" "$window" at 120 54)" -gt 215 ] || fail "V: page 1's picture is not there"
  # Down three rows and Right once more: page 17, opened with Enter.
  xdotool key --window "$window" Down Down Down Return
  [ -n "$(window_titled "faxshow - $work/thirty.tif - page 17 of 30")" ] || fail "V: Enter did not open page 17"
  xdotool key --window "$window" v Escape
  [ -n "$(window_titled "faxshow - $work/thirty.tif - page 17 of 30")" ] || fail "V, Escape: not back on page 17"
  xdotool key --window "$window" g 5 1 BackSpace Return
  [ -n "$(window_titled "faxshow - $work/thirty.tif - page 5 of 30")" ] || fail "G 5 1 Backspace Enter did not go to page 5"
  xdotool key --window "$window" g 9 9 9 Return
  [ -n "$(window_titled "faxshow - $work/thirty.tif - page 30 of 30")" ] || fail "G 999 Enter did not go to the last page"
  sleep 0.2
  grep -q $'\a' "$work/out" || fail "G 999 Enter: no bell"
fi
end_viewer "V and G"

# Printing through a stand-in lp that records its arguments and input.
mkdir "$work/bin"
cat >"$work/bin/lp" <<EOT
#!/bin/sh
echo "\$#" >"$work/lp-args"
cat >"$work/lp-got.pdf"
EOT
chmod +x "$work/bin/lp"
PATH="$work/bin:$PATH" start_viewer portrait.tif 2
if [ -n "$window" ]; then
  xdotool key --window "$window" ctrl+p
  [ -n "$(window_titled "faxshow - $work/portrait.tif - page 1 of 2 - sent to the printer")" ] ||
    fail "Ctrl+P: the title did not say sent to the printer; stderr: $(cat "$work/err")"
  [ "$(cat "$work/lp-args" 2>/dev/null)" = 0 ] || fail "Ctrl+P: lp was given arguments"
  if command -v qpdf >/dev/null 2>&1; then
    qpdf --check "$work/lp-got.pdf" >/dev/null || fail "Ctrl+P: the PDF lp got fails qpdf --check"
    [ "$(qpdf --show-npages "$work/lp-got.pdf")" = 2 ] || fail "Ctrl+P: the PDF has not the file's 2 pages"
  else
    echo "SKIP (part): qpdf is not installed, the PDF is not checked (apt-get install qpdf)"
  fi
fi
end_viewer "Ctrl+P"

# Saving turned after U.
cp "$work/portrait.tif" "$work/original.tif"
start_viewer portrait.tif 2
if [ -n "$window" ]; then
  xdotool key --window "$window" u ctrl+s
  [ -n "$(window_titled "faxshow - $work/portrait.tif - page 1 of 2 - saved as portrait-turned.tif")" ] ||
    fail "Ctrl+S: the title did not say the name written"
fi
end_viewer "Ctrl+S"
cmp -s "$work/portrait.tif" "$work/original.tif" || fail "Ctrl+S: the original changed"
"$files" same-turned "$work/original.tif" "$work/portrait-turned.tif" 2 ||
  fail "Ctrl+S: the saved pages are not the turned pages (our loader)"
if command -v tiffcp >/dev/null 2>&1 && command -v tiffinfo >/dev/null 2>&1; then
  tiffinfo "$work/portrait-turned.tif" >/dev/null 2>&1 || fail "Ctrl+S: tiffinfo refuses the saved file"
  tiffcp -c none "$work/portrait-turned.tif" "$work/plain.tif" &&
    "$files" same-turned "$work/original.tif" "$work/plain.tif" 2 ||
    fail "Ctrl+S: libtiff does not read the saved pages as the turned pages"
else
  echo "SKIP (part): libtiff-tools is not installed, the saved file is not read through libtiff"
fi

[ "$failures" -eq 0 ] && echo "faxshow pages test passed"
exit "$failures"
