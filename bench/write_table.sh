#!/usr/bin/env bash
# Builds write_table, starts private MariaDB and PostgreSQL servers, runs the benchmark
# against them and a SQLite file, and stops exactly the servers it started.
#
#   bench/write_table.sh [write_table options]     e.g. --rows 200000
# KELVANE_BUILD_DIR chooses the build folder (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target write_table --parallel "$(nproc)"

state=$(mktemp -d)
trap '"$root/scripts/services.sh" stop "$state"; rm -rf "$state"' EXIT
"$root/scripts/services.sh" start "$state" all
# shellcheck disable=SC1090
source <("$root/scripts/services.sh" env "$state")

"$build/bench/write_table" "$@"
