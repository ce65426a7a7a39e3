#!/usr/bin/env bash
# The idle viewer under Xvfb: its CPU use over 10 s once its window is up, and
# its resident and anonymous memory beside the size of the page's buffer.
# Usage: bench/viewer_idle.sh [build-folder] [page.tif]
set -u

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
page="$(cd "$(dirname "${2:-$here/../samples/letter-g4.tif}")" && pwd)/$(basename "${2:-letter-g4.tif}")"
faxshow="$build/viewer/control/faxshow"
[ -x "$faxshow" ] || { echo "no $faxshow: build first" >&2; exit 1; }

if [ -z "${FAXSHOW_IDLE_IN_X:-}" ]; then
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (apt-get install xvfb xauth xdotool)"; exit 0; }
  done
  exec env FAXSHOW_IDLE_IN_X=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$page"
fi

# The page buffer the viewer holds for the page: one bit per pixel, twice the
# rows for a low-resolution page.
read -r width rows yres <<<"$(tiffinfo "$page" 2>/dev/null | awk '
  /Image Width:/ { w = $3; l = $6 } /Resolution:/ { gsub(",", "", $3); y = $3 } END { print w, l, y }')"
factor=1
[ "${yres%.*}" -lt 150 ] 2>/dev/null && factor=2
buffer=$(( (width + 7) / 8 * rows * factor / 1024 ))

echo "page: $page (${width} x ${rows}); page buffer: ${buffer} kB"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure LABEL [VAR=value...]: starts the viewer with the environment given,
# waits for its window, then samples its CPU time over 10 s and its memory.
measure() {
  local label=$1
  shift
  printf C | env "$@" "$faxshow" "$page" >"$work/out" 2>"$work/err" &
  local pid=$!
  if ! timeout 10 xdotool search --sync --name "^faxshow" >/dev/null 2>&1; then
    echo "$label: no viewer window appeared; stderr: $(cat "$work/err")"
    kill "$pid" 2>/dev/null
    return 1
  fi
  sleep 1  # let start-up settle
  local hz before after cpu rss anon threads
  hz=$(getconf CLK_TCK)
  before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  sleep 10
  after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  cpu=$(awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.2f", 100 * t / hz / 10 }')
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  anon=$(awk '/^Anonymous:/ { print $2 }' "/proc/$pid/smaps_rollup")
  # Anonymous pages in the shared libraries' mappings are their relocated
  # data, copied on load; the rest (heap, unnamed mappings, stack) is the
  # program's own.
  libs=$(awk '/^[0-9a-f]+-/ { name = $6 } /^Anonymous:/ { if (name ~ /\.so/) s += $2 } END { print s + 0 }' "/proc/$pid/smaps")
  threads=$(ls "/proc/$pid/task" | wc -l)
  echo "$label:"
  echo "  idle CPU over 10 s: ${cpu} % of a core (goal < 1 %)"
  echo "  resident: ${rss} kB, of it anonymous: ${anon} kB; ${threads} threads"
  echo "  anonymous beside the page buffer: $((anon - buffer)) kB, of it the shared libraries' data: ${libs} kB"
  echo "  the program's own memory beside the page buffer: $((anon - libs - buffer)) kB (goal < 1024 kB)"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

measure "as started"
# SDL's default renderer under Xvfb is OpenGL on llvmpipe; its software
# renderer and window surface show what the viewer itself costs.
measure "with software rendering" SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
