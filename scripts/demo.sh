#!/usr/bin/env bash
# The main job: sets up, builds and runs Kelvane.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

"$build/kelvane" --version
echo "Data folder: $("$build/kelvane" --data-folder)"
