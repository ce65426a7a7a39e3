# Sourced by the window tests: runs the calling script again under a virtual
# X server (xvfb-run) unless it already runs in one, as the variable named by
# $1 says; exits 77 (skipped) when the tools are missing.
# Usage: . in_x_server.sh MARKER_VARIABLE "$0" "$@"
in_x_marker=$1
shift
if [ -z "${!in_x_marker:-}" ]; then
  for tool in xvfb-run xauth Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed (apt-get install xvfb xauth xdotool)"
      exit 77
    fi
  done
  exec env "$in_x_marker=1" xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
fi
