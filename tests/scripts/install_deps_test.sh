#!/usr/bin/env bash
# scripts/install-deps against stand-ins for dpkg-query, apt-cache, apt-get,
# sudo and id: which packages it installs, when it refreshes the package lists,
# and when it stops the build or only warns.
# Usage: install_deps_test.sh <scripts/install-deps>
set -u

script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$work/bin
mkdir -p "$stubs"

# The stand-ins read the world from files in $work:
#   installed  - packages installed, one a line
#   known      - packages the package lists know before a refresh
#   log        - every apt-get call, one a line
#   uid, sudo  - the user's id, and "yes" when sudo may be used without a password
cat >"$stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
p=${!#}
grep -qx "$p" "$STUB_WORK/installed" && printf 'install ok installed'
exit 0
STUB
cat >"$stubs/apt-cache" <<'STUB'
#!/usr/bin/env bash
p=$2
echo "$p:"
if grep -qx "$p" "$STUB_WORK/known" || [ -e "$STUB_WORK/refreshed" ]; then
  echo "  Candidate: 1.0"
else
  echo "  Candidate: (none)"
fi
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$STUB_WORK/log"
case $1 in
  update) touch "$STUB_WORK/refreshed" ;;
  install)
    shift
    for p in "$@"; do
      case $p in -*) continue ;; esac
      if ! grep -qx "$p" "$STUB_WORK/known" && [ ! -e "$STUB_WORK/refreshed" ]; then exit 100; fi
      grep -qx "$p" "$STUB_WORK/unavailable" && exit 100
    done
    for p in "$@"; do case $p in -*) ;; *) echo "$p" >>"$STUB_WORK/installed" ;; esac; done
    ;;
esac
STUB
cat >"$stubs/sudo" <<'STUB'
#!/usr/bin/env bash
[ "$(cat "$STUB_WORK/sudo")" = yes ] || exit 1
[ "$1" = -n ] && shift
exec "$@"
STUB
cat >"$stubs/id" <<'STUB'
#!/usr/bin/env bash
cat "$STUB_WORK/uid"
STUB
chmod +x "$stubs"/*

required=$("$script" --list required)
optional=$("$script" --list optional)
last_required=${required##* }
other_required=${required% *}
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# setup <installed> <known> <uid> <sudo> [unavailable]: a fresh world.
setup() {
  rm -f "$work/refreshed" "$work/log"
  touch "$work/log"
  tr ' ' '\n' <<<"$1" | sed '/^$/d' >"$work/installed"
  tr ' ' '\n' <<<"$2" | sed '/^$/d' >"$work/known"
  echo "$3" >"$work/uid"
  echo "$4" >"$work/sudo"
  tr ' ' '\n' <<<"${5:-}" | sed '/^$/d' >"$work/unavailable"
}

# run_script [args...]: sets code, out (standard output and error together).
run_script() {
  out=$(STUB_WORK=$work PATH="$stubs:$PATH" "$script" "$@" 2>&1)
  code=$?
}

expect_code() { [ "$code" -eq "$1" ] || fail "$2: exit code $code, not $1; output: $out"; }
expect_log() {
  local got
  got=$(cat "$work/log")
  [ "$got" = "$1" ] || fail "$2: apt-get calls were [$got], not [$1]"
}
expect_out() { grep -q -- "$1" <<<"$out" || fail "$2: no '$1' in: $out"; }

# Everything there: nothing to do, not even a look at the package lists.
setup "$required $optional" "" 1000 no
run_script
expect_code 0 "all installed"
expect_log "" "all installed"
[ -z "$out" ] || fail "all installed: said '$out'"

# Only optional packages missing, and no way to install: a warning, no failure.
setup "$required" "" 1000 no
run_script
expect_code 0 "optional missing, no root"
expect_log "" "optional missing, no root"
expect_out "warning: optional packages not installed: $optional" "optional missing, no root"

# A required package missing and no way to install: the build stops, saying how.
setup "$optional $other_required" "" 1000 no
run_script
expect_code 1 "required missing, no root"
expect_out "missing packages: $last_required\$" "required missing, no root"
expect_out "sudo apt-get update && sudo apt-get install -y $last_required" "required missing, no root"

# An extra package named on the command line is required.
setup "$required $optional" "" 1000 no
run_script libbenchmark-dev
expect_code 1 "extra package missing, no root"
expect_out "missing packages: libbenchmark-dev" "extra package missing, no root"

# As root with package lists that know everything: installed without a refresh.
setup "$required" "$optional" 0 no
run_script
expect_code 0 "root, lists up to date"
expect_log "apt-get install -y --no-install-recommends xvfb xauth xdotool libx11-dev groff libtiff-tools qpdf poppler-utils mupdf-tools ghostscript" "root, lists up to date"

# Through sudo, lists that do not know the packages: one refresh, then the
# required and the optional packages.
setup "" "" 1000 yes
run_script
expect_code 0 "sudo, stale lists"
expect_log "apt-get update
apt-get install -y --no-install-recommends $required
apt-get install -y --no-install-recommends $optional" "sudo, stale lists"

# An optional package that the lists know but cannot be fetched: one refresh
# and a retry, then a warning.
setup "$required" "$optional" 0 no "${optional%% *}"
run_script
expect_code 0 "optional package that cannot be had"
expect_log "apt-get install -y --no-install-recommends $optional
apt-get update
apt-get install -y --no-install-recommends $optional" "optional package that cannot be had"
expect_out "warning: optional packages not installed: $optional" "optional package that cannot be had"

# A required package that cannot be had: the build stops, after one refresh only.
setup "" "$required $optional" 0 no "$last_required"
run_script
expect_code 1 "required package that cannot be had"
expect_log "apt-get install -y --no-install-recommends $required
apt-get update
apt-get install -y --no-install-recommends $required" "required package that cannot be had"
expect_out "could not install" "required package that cannot be had"

[ "$failures" -eq 0 ] && echo "install-deps: every case as expected"
exit $((failures > 0))
