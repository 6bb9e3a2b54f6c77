#!/usr/bin/env bash
# Runs every fuzz target (built by tests/fuzz/build.sh) for SECONDS each, all at once,
# one process per target, on its corpus in tests/fuzz/<target>/corpus; seeds an empty
# corpus from the samples the damage driver writes. Afterwards each corpus is merged
# down to the inputs that add coverage, and one line per target is appended to
# tests/fuzz/fuzz-log.txt: date, target, wall seconds, CPU seconds, runs, corpus files,
# crashes. Crash inputs are kept in build-fuzz/artifacts/. Exits 1 when a target found
# a crash, a timeout or an out-of-memory input.
#
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${KELVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(list_form config_container stored_records error_lists dump_text_lists)
driver=${KELVANE_DAMAGE_DRIVER:-${KELVANE_BUILD_DIR:-$root/build}/tests/reliability/damage_driver}
artifacts=$build/artifacts
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-fuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Seeds: the sample files, each in the form its target reads.
seed() {
  local target=$1 corpus=$here/$1/corpus s=$work/samples
  [ -n "$(ls -A "$corpus" 2>/dev/null)" ] && return 0
  [ -x "$driver" ] || { echo "run.sh: $corpus is empty and there is no damage driver to seed it" >&2; return 1; }
  [ -d "$s" ] || "$driver" samples "$s" >/dev/null
  mkdir -p "$s/x"
  (cd "$s/x" && unzip -qo ../sample.VTdump)
  local data=$s/x
  case "$target" in
    list_form) cp "$s/plain.store" "$corpus/plain-store" ;;
    config_container)
      { printf '\001'; cat "$s/config.VTcfg"; } >"$corpus/container"
      { printf '\000'; cat "$s/plain.store"; } >"$corpus/plain-in-container" ;;
    stored_records)
      { printf '\000'; cat "$data/ExportData\\FieldDefin\\SQL@q1.fielddefin" "$data/ExportData\\SQL@q1.rdata"; } >"$corpus/record-file"
      { printf '\001'; cat "$data/ExportData\\Metadata\\t1.metadata"; } >"$corpus/metadata"
      { printf '\002'; cat "$data/ExportData\\IndexList\\t1.indexlist"; } >"$corpus/indexlist" ;;
    error_lists) cp "$s/errors-small/error/error.errlist" "$corpus/errlist" ;;
    dump_text_lists)
      cp "$data/ExportData\\head.expinfo" "$corpus/head"
      cp "$data/ExportData\\t1.tabinfo" "$corpus/tabinfo"
      cp "$s/errors/error/error.errinfo" "$corpus/errinfo" ;;
  esac
}

declare -A pids
for t in "${targets[@]}"; do
  exe=$build/fuzz_$t
  [ -x "$exe" ] || { echo "run.sh: $exe is missing (run tests/fuzz/build.sh)" >&2; exit 2; }
  seed "$t" || exit 2
  mkdir -p "$work/$t-new"
  (
    TIMEFORMAT='%R %U %S'
    { time "$exe" "$work/$t-new" "$here/$t/corpus" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=2560 -malloc_limit_mb=1088 -max_len=16384 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$t-" >"$work/$t.log" 2>&1; } 2>"$work/$t.time"
    echo $? >"$work/$t.code"
  ) &
  pids[$t]=$!
done

status=0
for t in "${targets[@]}"; do
  wait "${pids[$t]}"
  code=$(cat "$work/$t.code")
  read -r wall user sys <"$work/$t.time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", u + s }')
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -n 1)
  crashes=0
  if [ "$code" -ne 0 ]; then
    crashes=1
    status=1
    echo "run.sh: $t found a problem (exit $code); see $artifacts and the log below"
    grep -m 20 'ERROR\|FINDING\|SUMMARY\|Test unit written' "$work/$t.log"
  fi
  # Keep only the inputs that add coverage (small files to commit).
  merged=$work/$t-merged
  mkdir -p "$merged"
  "$build/fuzz_$t" -merge=1 -max_len=16384 "$merged" "$here/$t/corpus" "$work/$t-new" >/dev/null 2>&1 &&
    { rm -f "$here/$t/corpus"/*; cp "$merged"/* "$here/$t/corpus/" 2>/dev/null; }
  files=$(ls "$here/$t/corpus" | wc -l)
  line="$(date -u +%Y-%m-%dT%H:%MZ) $t wall=${wall%.*}s cpu=${cpu}s runs=${runs:-?} corpus=$files crashes=$crashes"
  echo "$line" | tee -a "$here/fuzz-log.txt"
done
awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^cpu=/) { sub("cpu=", "", $i); sub("s", "", $i); t[$2] += $i } }
     END { for (k in t) printf "total %-18s %.1f CPU-minutes\n", k, t[k] / 60 }' "$here/fuzz-log.txt" | sort
exit $status
