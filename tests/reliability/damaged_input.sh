#!/usr/bin/env bash
# Damaged input: configuration files, plain string stores, error stores, dump files and
# the entries inside a dump, cut and bit-flipped, read with every reader of the program
# (damage_driver). Exits 0 only when no case crashed, hung, allocated without bound, broke
# with a foreign exception or lost rows on a reported success.
#
#   damaged_input.sh [--sampled | --full] [--kind config|errors|dump|dumpentry]...
#                    [--seed N] [--work DIR] [--strict-rows] [--extra-dump FILE]
#                    [--jobs N]
#
# --sampled (the ctest form): a few hundred cases per file, fixed seed.
# --full: cuts at every byte of the first and last 4 KiB, 500 random cuts and 2,000 bit
#   flips per file; the seed is random unless given (it is printed, so a run can be
#   repeated with --seed).
# --strict-rows: a damaged table list, head list or inner configuration that imports
#   "successfully" with fewer rows fails too (record files always count this way).
# --extra-dump FILE: sweep this dump (for example one exported from a real server) as
#   well as the generated sample.
# --jobs N: sweep N files at once (default 1).
#
# Environment: KELVANE_DAMAGE_DRIVER (the driver; default: the build folder's). For a
# sanitizer build, point it at that build's driver; ASAN_OPTIONS/UBSAN_OPTIONS are set
# here so that an oversized allocation or undefined behaviour ends the case.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
driver=${KELVANE_DAMAGE_DRIVER:-${KELVANE_BUILD_DIR:-$root/build}/tests/reliability/damage_driver}
mode=sampled
kinds=()
seed=
work=
strict=()
extra_dumps=()
jobs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --sampled) mode=sampled ;;
    --full) mode=full ;;
    --kind) kinds+=("$2"); shift ;;
    --seed) seed=$2; shift ;;
    --work) work=$2; shift ;;
    --strict-rows) strict=(--strict-rows) ;;
    --extra-dump) extra_dumps+=("$2"); shift ;;
    --jobs) jobs=$2; shift ;;
    *) echo "damaged_input: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ ${#kinds[@]} -gt 0 ] || kinds=(config errors dump dumpentry)
[ -x "$driver" ] || { echo "damaged_input: no driver at $driver (build first)" >&2; exit 2; }

if [ "$mode" = full ]; then
  counts=(--head 4096 --tail 4096 --random 500 --flips 2000)
  entry_counts=("${counts[@]}")
  seed=${seed:-$(( (RANDOM << 15) | RANDOM ))}
  timeout=60
else
  counts=(--head 48 --tail 48 --random 40 --flips 120)
  # Each case of a dump entry is a whole import: fewer of them.
  entry_counts=(--head 20 --tail 20 --random 16 --flips 64)
  seed=${seed:-20240131}
  timeout=30
fi

cleanup=
if [ -z "$work" ]; then
  # Every import case commits to a SQLite file: a memory file system keeps that quick.
  base=${TMPDIR:-}
  if [ -z "$base" ]; then
    base=/tmp
    [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
  fi
  work=$(mktemp -d "$base/kelvane-damaged-XXXXXX")
  cleanup=$work
fi
mkdir -p "$work/tmp"
# The driver's own temporary folder (data folder, settings, case files) goes below it.
export TMPDIR=$work/tmp
trap '[ -n "$cleanup" ] && rm -rf "$cleanup"' EXIT
repro=$work/reproducers
mkdir -p "$repro"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=0:max_allocation_size_mb=1088:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen

"$driver" samples "$work/samples" >/dev/null || { echo "damaged_input: cannot write the samples" >&2; exit 2; }
s=$work/samples

targets=()
for kind in "${kinds[@]}"; do
  case "$kind" in
    config)
      targets+=("config|$s/config.VTcfg|" "store|$s/plain.store|") ;;
    errors)
      for f in error.errinfo error.errlist error1.errlist error2.errlist; do
        targets+=("errors|$s/errors|$f")
      done ;;
    dump)
      targets+=("dump|$s/sample.VTdump|")
      for d in "${extra_dumps[@]}"; do targets+=("dump|$d|"); done ;;
    dumpentry)
      for e in 'ExportData\head.expinfo' 'ExportData\t1.tabinfo' 'ExportData\t1.rdata' 'ExportData\t11.rdata' \
               'ExportData\SQL@q1.rdata' 'ExportData\FieldDefin\t1.fielddefin' 'ExportData\Metadata\t1.metadata' \
               'ExportData\IndexList\t1.indexlist' 'ExportData\Config\innerConfig.ccg'; do
        targets+=("dumpentry|$s/sample.VTdump|$e")
      done ;;
    *) echo "damaged_input: unknown kind $kind" >&2; exit 2 ;;
  esac
done

echo "damaged_input: $mode form, seed $seed, $jobs job(s), driver $driver"

# One target: its report goes to $work/report-N, its totals ("cases failures losses") to
# $work/totals-N.
sweep_target() {
  local n=$1 kind=$2 path=$3 target=$4
  local report=$work/report-$n out=$work/sweep-$n.out log=$work/sweep-$n.log
  local c args from=0 crashes=0 code result cases failures losses case_line k file what
  if [ "$kind" = dumpentry ]; then c=("${entry_counts[@]}"); else c=("${counts[@]}"); fi
  args=(sweep "$kind" "$path" "${c[@]}" --seed "$seed" --timeout "$timeout" --repro "$repro" "${strict[@]}")
  [ -n "$target" ] && args+=(--target "$target")
  : >"$report"
  # A crash, a hang or an aborted allocation ends the driver: the case is recorded with
  # its reproducer and the sweep resumes after it.
  while :; do
    "$driver" "${args[@]}" --from "$from" >"$out" 2>"$log"
    code=$?
    grep '^FAIL\|^     reproducer' "$log" | sed 's/^/  /' >>"$report"
    if [ $code -le 1 ]; then
      result=$(grep '^RESULT' "$out")
      echo "$result" >>"$report"
      grep '^SILENT-LOSS' "$out" | head -5 | sed 's/^/  /' >>"$report"
      cases=$(sed -n 's/.* cases=\([0-9]*\).*/\1/p' <<<"$result")
      failures=$(sed -n 's/.* failures=\([0-9]*\).*/\1/p' <<<"$result")
      losses=$(sed -n 's/.* silent-row-losses=\([0-9]*\).*/\1/p' <<<"$result")
      echo "$((from + ${cases:-0})) $((${failures:-0} + crashes)) ${losses:-0}" >"$work/totals-$n"
      return
    fi
    case_line=$(grep '^CASE ' "$log" | tail -n 1)
    k=$(awk '{print $2}' <<<"$case_line")
    if [ -z "$k" ]; then
      { echo "  FAIL $kind $path $target: the driver ended with code $code before any case"
        sed 's/^/    /' "$log" | tail -n 20; } >>"$report"
      echo "$from $((crashes + 1)) 0" >"$work/totals-$n"
      return
    fi
    crashes=$((crashes + 1))
    file="$repro/$kind-$(basename "${target:-$path}" | tr '\\' '_')-case$k.bin"
    "$driver" "${args[@]}" --write-case "$k" "$file" >/dev/null 2>&1
    what=crashed
    [ $code -eq 124 ] && what=hung
    grep -q 'UNBOUNDED-ALLOCATION\|requested allocation size\|allocation-size-too-big' "$log" && what="allocated without bound"
    { echo "  FAIL $kind ${target:-$path} ${case_line#CASE }: the reader $what (exit $code)"
      echo "       reproducer: $file"
      grep -m 3 'ERROR: AddressSanitizer\|runtime error\|UNBOUNDED\|HANG\|SUMMARY' "$log" | sed 's/^/       /'; } >>"$report"
    from=$((k + 1))
  done
}

running=0
for i in "${!targets[@]}"; do
  IFS='|' read -r kind path target <<<"${targets[$i]}"
  sweep_target "$i" "$kind" "$path" "$target" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

total_cases=0
total_failures=0
total_losses=0
status=0
for i in "${!targets[@]}"; do
  cat "$work/report-$i"
  read -r cases failures losses <"$work/totals-$i"
  total_cases=$((total_cases + cases))
  total_failures=$((total_failures + failures))
  total_losses=$((total_losses + losses))
  [ "$failures" -eq 0 ] || status=1
done
echo "damaged_input: $total_cases cases, $total_failures failures, $total_losses silent row losses reported"
if [ $status -ne 0 ]; then
  if [ -n "$cleanup" ]; then
    keep=/tmp/kelvane-damaged-reproducers-$$
    cp -r "$repro" "$keep"
    echo "damaged_input: reproducers kept in $keep"
  else
    echo "damaged_input: reproducers in $repro"
  fi
fi
exit $status
