#!/usr/bin/env bash
# Walks the migration wizard through every step under a virtual display (Xvfb) and saves
# one PNG per step, and one per dialog met on the way, into build/screenshots/ (or the
# folder given with --out). A private MariaDB with the sample shop database gives the
# walk a real source; the sample configuration (MariaDB -> SQLite file) is made with an
# unattended structure-only run. The program's data and settings folders point into a
# temporary folder, so the user's own files are never touched; the server started here
# is stopped at the end.
#
#   scripts/screenshots.sh [--out FOLDER] [--binary PATH] [--no-build] [--no-server]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
out="$build/screenshots"
kelvane=""
do_build=1
with_server=1
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    --binary) kelvane=${2:?--binary needs a program}; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --no-server) with_server=0; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "screenshots: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is missing (Debian package xvfb)" >&2; exit 2; }
if [ "$do_build" -eq 1 ]; then
  "$root/scripts/build.sh"
fi
kelvane=${kelvane:-$build/src/kelvane}

state=$(mktemp -d)
cleanup() {
  if [ "$with_server" -eq 1 ]; then
    "$root/scripts/services.sh" stop "$state" >/dev/null 2>&1 || true
  fi
  rm -rf "$state"
}
trap cleanup EXIT
export XDG_DATA_HOME="$state/data" XDG_CONFIG_HOME="$state/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

config_args=()
if [ "$with_server" -eq 1 ]; then
  echo "== Starting a private MariaDB with the sample database"
  "$root/scripts/services.sh" start "$state" mysql
  # shellcheck disable=SC1090
  source <("$root/scripts/services.sh" env "$state")
  mariadb --no-defaults --socket="$KELVANE_TEST_MYSQL_SOCKET" -uroot <"$root/scripts/demo-data.sql"
  password=$(printf '%s' "$KELVANE_TEST_MYSQL" | sed -E 's#^mysql://[^:]+:([^@]+)@.*#\1#')
  port=$(printf '%s' "$KELVANE_TEST_MYSQL" | sed -E 's#^.*:([0-9]+)/[^/]*$#\1#')
  (umask 077 && printf '%s\n' "$password" >"$state/source.pw")
  config="$state/sample.VTcfg"
  echo "== Making the sample configuration"
  "$kelvane" --headless /run /operation:struct \
    --source "mysql://kelvane@127.0.0.1:$port/kelvane_demo" --dest "sqlite:$state/sample.sqlite" \
    --password-file-source "$state/source.pw" --save-config "$config" >"$state/struct.out" 2>&1 || true
  if [ -f "$config" ]; then
    config_args=("/config:$config")
  else
    echo "screenshots: the sample configuration could not be made; walking a new one" >&2
    cat "$state/struct.out" >&2
  fi
fi

rm -rf "$out"
mkdir -p "$out"
# The windows outside the wizard (the error review window with its statement editor, the
# command-file generator, the options dialog): their tests leave one picture each when
# KELVANE_SCREENSHOT_DIR is set. The field check needs the MariaDB started above.
ui_tests="$build/tests/kelvane_ui_tests"
if [ -x "$ui_tests" ]; then
  echo "== The error review window, the command-file generator and the options dialog"
  KELVANE_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen "$ui_tests" \
    --gtest_filter='ErrorReviewTest.*:Destinations/ReexecuteTest.*:Servers/CheckFieldsTest.*:CmdCreaterTest.*:ConfigFormTest.*' \
    >"$state/review-windows.out" 2>&1 \
    || { echo "screenshots: the window tests failed" >&2; tail -n 40 "$state/review-windows.out" >&2; }
else
  echo "screenshots: $ui_tests is missing (a build without tests): no pictures of the review windows" >&2
fi
echo "== Walking the wizard"
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
  "$kelvane" --screenshot-walk "$out" "${config_args[@]}"
echo "screenshots: $(find "$out" -name '*.png' | wc -l) pictures in $out"
