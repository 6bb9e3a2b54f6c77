#!/usr/bin/env bash
# Builds read_table, starts a private MariaDB server, runs the benchmark against it and
# stops exactly the server it started.
#
#   bench/read_table.sh [read_table options]     e.g. --rows 2000000
# KELVANE_BUILD_DIR chooses the build folder (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target read_table --parallel "$(nproc)"

state=$(mktemp -d)
trap '"$root/scripts/services.sh" stop "$state"; rm -rf "$state"' EXIT
"$root/scripts/services.sh" start "$state" mysql
# shellcheck disable=SC1090
source <("$root/scripts/services.sh" env "$state")

"$build/bench/read_table" "$@"
