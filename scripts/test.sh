#!/usr/bin/env bash
# The one test command: installs what is missing, builds, starts private database
# servers, runs every test and stops the servers it started (also on failure).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

if [ -x "$root/scripts/services.sh" ]; then
  state=$(mktemp -d)
  trap '"$root/scripts/services.sh" stop "$state" >/dev/null 2>&1 || true; rm -rf "$state"' EXIT
  "$root/scripts/services.sh" start "$state"
  # shellcheck disable=SC1090
  source <("$root/scripts/services.sh" env "$state")
fi

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
