#!/usr/bin/env bash
# The full reliability battery, by hand (the sampled form runs under ctest):
#
#   1. damaged input under AddressSanitizer and UndefinedBehaviorSanitizer (a
#      -DKELVANE_SANITIZE=ON build of its own): every configuration file, string store,
#      error-store file, dump file and dump entry cut at every byte of its first and last
#      4 KiB and at 500 random offsets, and 2,000 single-bit flips; the dumpentry sweep
#      with --strict-rows, so a damaged table list that imports "successfully" with fewer
#      rows fails; plus a dump exported from the real server
#   2. hostile dumps, with the sanitizer build
#   3. with a private MariaDB and PostgreSQL (scripts/services.sh, stopped afterwards):
#      accounting in 20 seeded runs, commit points, 20 kill -9 trials, the destination
#      server stopped mid-run, secrets, every MySQL column type (with a 64 MiB BLOB)
#   4. optionally (--fuzz SECONDS) every fuzz target for SECONDS (tests/fuzz/run.sh)
#
#   tests/reliability/run-all.sh [--seed N] [--fuzz SECONDS] [--skip-sanitizer]
#
# Build folders: $KELVANE_BUILD_DIR (default build/) and $KELVANE_ASAN_BUILD_DIR (default
# build-asan/); both are configured and built here. Exits 0 only when every part holds;
# the summary at the end lists each part.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
asan=${KELVANE_ASAN_BUILD_DIR:-$root/build-asan}
seed=
fuzz=0
sanitizer=1
while [ $# -gt 0 ]; do
  case "$1" in
    --seed) seed=$2; shift ;;
    --fuzz) fuzz=$2; shift ;;
    --skip-sanitizer) sanitizer= ;;
    *) echo "run-all: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

results=()
status=0
part() {
  local name=$1
  shift
  local start=$SECONDS
  echo
  echo "=== $name"
  "$@"
  local code=$?
  local verdict=ok
  [ $code -eq 0 ] || { verdict="FAILED (exit $code)"; status=1; }
  results+=("$(printf '%-34s %-18s %5ss' "$name" "$verdict" $((SECONDS - start)))")
}

echo "=== building $build"
KELVANE_BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null || { echo "run-all: the build failed" >&2; exit 2; }
normal=("KELVANE_BINARY=$build/src/kelvane" "KELVANE_DAMAGE_DRIVER=$build/tests/reliability/damage_driver")
checked=("${normal[@]}")
if [ -n "$sanitizer" ]; then
  echo "=== building $asan (AddressSanitizer, UndefinedBehaviorSanitizer)"
  cmake -S "$root" -B "$asan" -G Ninja -DKELVANE_SANITIZE=ON -DKELVANE_BUILD_BENCH=OFF >/dev/null &&
    cmake --build "$asan" --parallel "$(nproc)" --target kelvane damage_driver >/dev/null ||
    { echo "run-all: the sanitizer build failed" >&2; exit 2; }
  checked=("KELVANE_BINARY=$asan/src/kelvane" "KELVANE_DAMAGE_DRIVER=$asan/tests/reliability/damage_driver")
fi
seed_args=()
[ -n "$seed" ] && seed_args=(--seed "$seed")

# Servers for the run-level parts (and a real export to damage).
state=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-run-all-XXXXXX")
trap '"$root/scripts/services.sh" stop "$state" >/dev/null 2>&1; rm -rf "$state"' EXIT
"$root/scripts/services.sh" start "$state" all || { echo "run-all: the servers did not start" >&2; exit 2; }
# shellcheck disable=SC1090
source <("$root/scripts/services.sh" env "$state")
export KELVANE_TEST_MYSQL KELVANE_TEST_PG

real_dump=$state/real-export.VTdump
make_real_dump() {
  local work=$state/real url=$KELVANE_TEST_MYSQL
  mkdir -p "$work/data" "$work/config"
  local user pw host port db
  user=$(sed -E 's|^mysql://([^:@]*).*|\1|' <<<"$url")
  pw=$(sed -E 's|^mysql://[^:@]*:([^@]*)@.*|\1|' <<<"$url")
  host=$(sed -E 's|.*@([^:/]*).*|\1|' <<<"$url")
  port=$(sed -E 's|.*@[^:/]*:([0-9]+).*|\1|' <<<"$url")
  db=$(sed -E 's|.*/([^/?]*)$|\1|' <<<"$url")
  printf '%s\n' "$pw" >"$work/pw"
  MYSQL_PWD=$pw mariadb --no-defaults -h "$host" -P "$port" -u "$user" "$db" -e "
    CREATE TABLE IF NOT EXISTS rel_real (id INT PRIMARY KEY, v VARCHAR(40), n DECIMAL(12,2), d DATETIME, b BLOB);
    REPLACE INTO rel_real SELECT seq, CONCAT('v', seq, IF(seq % 7 = 0, '中文', 'café')), seq / 3,
      TIMESTAMPADD(HOUR, seq, '2020-01-01'), IF(seq % 5 = 0, NULL, UNHEX(MD5(seq))) FROM seq_1_to_2000;" || return 1
  XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config "$build/src/kelvane" --headless /run /operation:export \
    --source "mysql://$user@$host:$port/$db" --password-file-source "$work/pw" --tables rel_real \
    "/dumpfile:$real_dump" >/dev/null
}
extra=()
if make_real_dump && [ -f "$real_dump" ]; then
  extra=(--extra-dump "$real_dump")
else
  echo "run-all: no dump could be exported from the real server; only the generated one is damaged"
fi

part "damaged input (full)" env "${checked[@]}" bash "$here/damaged_input.sh" --full --jobs "$(nproc)" --strict-rows "${seed_args[@]}" "${extra[@]}"
part "hostile dumps" env "${checked[@]}" bash "$here/hostile_dumps.sh"
part "accounting (20 seeded runs)" env "${normal[@]}" bash "$here/accounting.sh" --runs 20
part "commit points" env "${normal[@]}" bash "$here/commit_points.sh"
part "kill -9 (20 trials)" env "${normal[@]}" bash "$here/kill_move.sh" --trials 20
part "destination lost" env "${normal[@]}" bash "$here/dest_lost.sh"
part "secrets" env "${normal[@]}" bash "$here/secrets.sh"
part "column types (64 MiB values)" env "${normal[@]}" bash "$here/types.sh" --full
if [ "$fuzz" -gt 0 ]; then
  part "fuzz build" bash "$root/tests/fuzz/build.sh"
  part "fuzzing (${fuzz} s per target)" env "${normal[@]}" bash "$root/tests/fuzz/run.sh" "$fuzz"
fi

echo
echo "=== summary"
printf '%s\n' "${results[@]}"
exit $status
