#!/bin/sh
# Renders each man page given with groff, all warnings on, for UTF-8 and ASCII
# terminals; fails when groff fails or warns about anything.
# Usage: check-pages.sh PAGE.1 ...   (exit 77: groff is not installed)
command -v groff >/dev/null 2>&1 || { echo "SKIP: groff is not installed"; exit 77; }
status=0
for page in "$@"; do
  for device in utf8 ascii; do
    if ! warnings=$(groff -t -man -T"$device" -ww "$page" 2>&1 >/dev/null) || [ -n "$warnings" ]; then
      echo "FAIL: $page (-T$device):"
      echo "$warnings"
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "man pages render without warnings: $*"
exit "$status"
