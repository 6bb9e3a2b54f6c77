#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (or $KELVANE_FUZZ_BUILD_DIR). Needs the
# Debian packages clang and libclang-rt-14-dev besides the program's own.
#
#   tests/fuzz/build.sh            then, for example:
#   build-fuzz/fuzz_list_form tests/fuzz/list_form/corpus -max_total_time=600
#   tests/fuzz/run.sh [SECONDS]    every target for SECONDS (default 600), corpora grown
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KELVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "build.sh: $tool is missing (apt-get install clang libclang-rt-14-dev)" >&2; exit 2; }
done
cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target \
  fuzz_list_form fuzz_config_container fuzz_stored_records fuzz_error_lists fuzz_dump_text_lists
echo "fuzz targets in $build"
