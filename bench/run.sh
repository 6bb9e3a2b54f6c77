#!/usr/bin/env bash
# The whole-program benchmark: Kelvane against pgloader and against the physical limit of
# the machine, on the same generated MariaDB tables, in one run.
#
#   bench/run.sh [--rows N] [--wide-rows N] [--repeat N] [--no-install] [--no-docs]
#
#   --rows N       rows of the mixed table bench_mixed (default 1000000)
#   --wide-rows N  rows of the 40-column table bench_wide (default 100000)
#   --repeat N     runs of every measurement, 3 to 5 give a median and a spread (default 3)
#   --no-install   do not install the bench's Debian packages (pgloader, time)
#   --no-docs      print the table only; leave docs/benchmarks.md alone
#
# It builds the kelvane executable (KELVANE_BUILD_DIR, default build/), starts private
# MariaDB and PostgreSQL servers in a temporary folder (scripts/services.sh), generates the
# tables server-side from the row number (bench/generate.sh, the same rows every time),
# times every measurement --repeat times with /usr/bin/time (wall time and peak resident
# memory), the runs of different tools interleaved so that drift of the machine reaches
# them alike, checks the row counts each destination received, prints one Markdown report
# and writes it to docs/benchmarks.md. The servers it started are stopped at the end, also
# on failure or interruption. Runs by hand; CI never runs it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
mixed_rows=1000000
wide_rows=100000
repeat=3
install=1
write_docs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --rows) mixed_rows=${2:?--rows needs a number}; shift 2 ;;
    --wide-rows) wide_rows=${2:?--wide-rows needs a number}; shift 2 ;;
    --repeat) repeat=${2:?--repeat needs a number}; shift 2 ;;
    --no-install) install=0; shift ;;
    --no-docs) write_docs=0; shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$mixed_rows" "$wide_rows" "$repeat"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "bench: $n is no positive number" >&2; exit 2; }
done
small_rows=$(( mixed_rows / 10 > 0 ? mixed_rows / 10 : 1 ))
total_rows=$(( mixed_rows + wide_rows ))

log() { echo "bench: $*" >&2; }

# ---------------------------------------------------------------- install and build

if [ "$install" = 1 ]; then
  "$root/scripts/setup.sh"
  missing=()
  for p in pgloader time; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
for tool in pgloader mariadb mysqldump psql sqlite3 gzip; do
  command -v "$tool" >/dev/null || { log "$tool is not installed (run without --no-install)"; exit 2; }
done
[ -x /usr/bin/time ] || { log "/usr/bin/time is not installed (Debian package time)"; exit 2; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target kelvane --parallel "$(nproc)" >&2
kelvane=$build/src/kelvane

# ---------------------------------------------------------------- servers and credentials

state=$(mktemp -d)
cleanup() {
  "$root/scripts/services.sh" stop "$state" >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
chmod 700 "$state"
"$root/scripts/services.sh" start "$state" all >&2
# shellcheck disable=SC1090
source <("$root/scripts/services.sh" env "$state")

url_re='^[a-z]+://([^:]+):([^@]+)@([^:/]+):([0-9]+)/'
[[ "$KELVANE_TEST_MYSQL" =~ $url_re ]] || { log "cannot read the MariaDB URL"; exit 2; }
my_user=${BASH_REMATCH[1]} my_pw=${BASH_REMATCH[2]} my_host=${BASH_REMATCH[3]} my_port=${BASH_REMATCH[4]}
[[ "$KELVANE_TEST_PG" =~ $url_re ]] || { log "cannot read the PostgreSQL URL"; exit 2; }
pg_user=${BASH_REMATCH[1]} pg_pw=${BASH_REMATCH[2]} pg_host=${BASH_REMATCH[3]} pg_port=${BASH_REMATCH[4]}

# Passwords stay in files of the private state folder: never on a command line.
umask 077
work=$state/bench
mkdir -p "$work/xdg" "$work/out"
printf '%s\n' "$my_pw" >"$work/mysql.pw"
printf '%s\n' "$pg_pw" >"$work/pg.pw"
cat >"$work/client.cnf" <<EOF
[client]
user=$my_user
password=$my_pw
host=$my_host
port=$my_port
default-character-set=utf8mb4
EOF
printf '%s:%s:*:%s:%s\n' "$pg_host" "$pg_port" "$pg_user" "$pg_pw" >"$work/pgpass"
export PGPASSFILE=$work/pgpass PGHOST=$pg_host PGPORT=$pg_port PGUSER=$pg_user
# Kelvane keeps its options, logs and working folders in the data folder: a private one.
export XDG_DATA_HOME=$work/xdg XDG_CONFIG_HOME=$work/xdg

src_db=kelvane_bench
my() { mariadb --defaults-file="$work/client.cnf" "$@"; }
pg() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 "$@"; }
pg_recreate() { pg -d kelvane_test -c "DROP DATABASE IF EXISTS $1 WITH (FORCE)" -c "CREATE DATABASE $1"; }
my_recreate() { my -e "DROP DATABASE IF EXISTS $1; CREATE DATABASE $1 CHARACTER SET utf8mb4"; }

# ---------------------------------------------------------------- data

log "generating $mixed_rows + $wide_rows rows"
gen_start=$(date +%s.%N)
my -e "CREATE DATABASE $src_db CHARACTER SET utf8mb4"
"$root/bench/generate.sh" "$mixed_rows" "$wide_rows" "$small_rows" | my "$src_db" >/dev/null
gen_seconds=$(awk -v a="$gen_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
source_mb=$(my -N -e "SELECT ROUND(SUM(data_length + index_length) / 1048576) FROM information_schema.tables
                      WHERE table_schema = '$src_db' AND table_name IN ('bench_mixed', 'bench_wide')")

# The physical limit's destination tables: the same PostgreSQL types Kelvane maps to, built
# from the source catalogue; the keys and indexes are built after the rows are in.
tables_in="'bench_mixed', 'bench_wide'"
my -N --raw "$src_db" >"$work/limit_tables.sql" <<SQL
SELECT CONCAT('CREATE TABLE ', table_name, ' (',
  GROUP_CONCAT(CONCAT(column_name, ' ',
    CASE data_type
      WHEN 'tinyint' THEN 'SMALLINT' WHEN 'smallint' THEN 'SMALLINT' WHEN 'int' THEN 'INTEGER'
      WHEN 'bigint' THEN 'BIGINT' WHEN 'double' THEN 'DOUBLE PRECISION' WHEN 'text' THEN 'TEXT'
      WHEN 'datetime' THEN 'TIMESTAMP'
      WHEN 'decimal' THEN CONCAT('NUMERIC(', numeric_precision, ',', numeric_scale, ')')
      ELSE CONCAT('VARCHAR(', character_maximum_length, ')') END,
    IF(is_nullable = 'NO', ' NOT NULL', '')) ORDER BY ordinal_position SEPARATOR ', '), ');')
FROM information_schema.columns
WHERE table_schema = DATABASE() AND table_name IN ($tables_in) GROUP BY table_name;
SQL
my -N --raw "$src_db" >"$work/limit_indexes.sql" <<SQL
SELECT IF(index_name = 'PRIMARY',
  CONCAT('ALTER TABLE ', table_name, ' ADD PRIMARY KEY (',
         GROUP_CONCAT(column_name ORDER BY seq_in_index), ');'),
  CONCAT('CREATE ', IF(non_unique = 0, 'UNIQUE ', ''), 'INDEX ', table_name, '_', index_name,
         ' ON ', table_name, ' (', GROUP_CONCAT(column_name ORDER BY seq_in_index), ');'))
FROM information_schema.statistics
WHERE table_schema = DATABASE() AND table_name IN ($tables_in)
GROUP BY table_name, index_name, non_unique;
SQL

cat >"$work/limit_read.sh" <<EOF
set -euo pipefail
mariadb --defaults-file="$work/client.cnf" --quick $src_db \\
  -e 'SELECT * FROM bench_mixed; SELECT * FROM bench_wide' >/dev/null
EOF
# The streaming pipeline: the server's own client writes tab-separated rows (NULL as NULL,
# tab, newline and backslash escaped, which is PostgreSQL's text format) straight into
# COPY, one table after the other, then the keys and indexes are built.
cat >"$work/limit_copy.sh" <<EOF
set -euo pipefail
psql -X -q -v ON_ERROR_STOP=1 -d limit_dst -f "$work/limit_tables.sql"
for t in bench_mixed bench_wide; do
  mariadb --defaults-file="$work/client.cnf" --quick --batch --skip-column-names $src_db \\
      -e "SELECT * FROM \$t" |
    psql -X -q -v ON_ERROR_STOP=1 -d limit_dst -c "\\\\copy \$t FROM pstdin WITH (FORMAT text, NULL 'NULL')"
done
date +%s.%N >"$work/index_start"
psql -X -q -v ON_ERROR_STOP=1 -d limit_dst -f "$work/limit_indexes.sql"
date +%s.%N >"$work/index_end"
EOF
# The same rows under the statement pattern Kelvane's PostgreSQL writer keeps to (its
# documented commit rule): the tables get their primary keys before the rows, the rows
# go in COPYs of 300, each the first command of a transaction of its own (so it needs
# no savepoint), and the secondary indexes are built afterwards. psql replays the
# pattern with no work of its own, so this is what the server needs for that pattern.
grep '^ALTER TABLE' "$work/limit_indexes.sql" >"$work/limit_keys.sql"
grep -v '^ALTER TABLE' "$work/limit_indexes.sql" >"$work/limit_secondary.sql" || true
cat >"$work/limit_batches.sh" <<EOF
set -euo pipefail
psql -X -q -v ON_ERROR_STOP=1 -d limit_dst -f "$work/limit_tables.sql" -f "$work/limit_keys.sql"
for t in bench_mixed bench_wide; do
  mariadb --defaults-file="$work/client.cnf" --quick --batch --skip-column-names $src_db \\
      -e "SELECT * FROM \$t" |
    awk -v t="\$t" -v q="'" '
      NR % 300 == 1 { if (NR > 1) print "\\\\.\\nCOMMIT;"
                      print "BEGIN;\\nCOPY " t " FROM STDIN WITH (NULL " q "NULL" q ");" }
      { print }
      END { if (NR > 0) print "\\\\.\\nCOMMIT;" }' |
    psql -X -q -v ON_ERROR_STOP=1 -d limit_dst >/dev/null
done
psql -X -q -v ON_ERROR_STOP=1 -d limit_dst -f "$work/limit_secondary.sql"
EOF

# pgloader reads its two connections from a command file (its URLs carry the passwords).
pgloader_file() { # name, extra WITH clause
  {
    echo "LOAD DATABASE"
    echo "  FROM mysql://$my_user:$my_pw@$my_host:$my_port/$src_db"
    echo "  INTO postgresql://$pg_user:$pg_pw@$pg_host:$pg_port/pgl_dst"
    [ -z "$2" ] || echo "  WITH $2"
    echo "  INCLUDING ONLY TABLE NAMES MATCHING 'bench_mixed', 'bench_wide'"
    echo ";"
  } >"$work/$1.load"
}
pgloader_file pgloader_default ""
pgloader_file pgloader_tuned "workers = 8, concurrency = 4"
# Debian's pgloader runs out of its Lisp heap on bench_mixed with the default settings
# ("Heap exhausted during garbage collection"); a larger heap is no migration setting.
pgloader_opts="--dynamic-space-size 8192 --no-ssl-cert-verification"

# ---------------------------------------------------------------- measurements

# Each measurement: a name, a command to prepare it (untimed), the timed command, and a
# check of what it produced (untimed). Results: one "seconds peak_kb" line per run.
names=()
declare -A title prepare command check
add() { names+=("$1"); title[$1]=$2; prepare[$1]=$3; command[$1]=$4; check[$1]=$5; }

src_url="mysql://$my_user@$my_host:$my_port/$src_db"
pg_url() { echo "postgresql://$pg_user@$pg_host:$pg_port/$1"; }
kmove() { # destination URL, tables
  echo "$kelvane --headless /run /operation:move --source $src_url --dest $1 --tables $2" \
       "--password-file-source $work/mysql.pw --password-file-dest $work/pg.pw"
}
kmove_mysql() {
  echo "$kelvane --headless /run /operation:move --source $src_url" \
       "--dest mysql://$my_user@$my_host:$my_port/kelvane_bench_dst --tables bench_mixed,bench_wide" \
       "--password-file-source $work/mysql.pw --password-file-dest $work/mysql.pw"
}
dump=$work/out/bench.VTdump
sqldump=$work/out/bench.sql.gz

# Row counts a destination must hold after a run: "table=rows ..." per database.
expect_pg() { # database, then schema.table=rows pairs (as the destination spells them)
  local db=$1; shift
  local pair
  for pair in "$@"; do
    local name=${pair%=*} got
    got=$(psql -X -At -d "$db" -c "SELECT count(*) FROM \"${name%%.*}\".\"${name#*.}\"")
    [ "$got" = "${pair#*=}" ] || { log "$db.${pair%=*} holds $got rows, not ${pair#*=}"; return 1; }
  done
}
expect_mysql() {
  local db=$1; shift
  local pair
  for pair in "$@"; do
    local got
    got=$(my -N -e "SELECT count(*) FROM $db.${pair%=*}")
    [ "$got" = "${pair#*=}" ] || { log "$db.${pair%=*} holds $got rows, not ${pair#*=}"; return 1; }
  done
}
expect_sqlite() {
  local pair
  for pair in "${@:2}"; do
    local got
    got=$(sqlite3 "$1" "SELECT count(*) FROM ${pair%=*}")
    [ "$got" = "${pair#*=}" ] || { log "$1 ${pair%=*} holds $got rows, not ${pair#*=}"; return 1; }
  done
}
k_tables="public.BENCH_MIXED=$mixed_rows public.BENCH_WIDE=$wide_rows"

add limit_read "Limit: \`mariadb --quick\` reads every row to /dev/null" \
  ":" "bash $work/limit_read.sh" ":"
add limit_copy "Limit: \`mariadb --quick --batch \\| psql \\copy\` + index build" \
  "pg_recreate limit_dst" "bash $work/limit_copy.sh" \
  "expect_pg limit_dst public.bench_mixed=$mixed_rows public.bench_wide=$wide_rows"
add limit_batches "Limit under the writer's pattern: keys first, COPYs of 300 rows each committed, then the indexes" \
  "pg_recreate limit_dst" "bash $work/limit_batches.sh" \
  "expect_pg limit_dst public.bench_mixed=$mixed_rows public.bench_wide=$wide_rows"
add pgloader_default "pgloader MySQL → PostgreSQL, default settings" \
  "pg_recreate pgl_dst" "pgloader $pgloader_opts $work/pgloader_default.load" \
  "expect_pg pgl_dst $src_db.bench_mixed=$mixed_rows $src_db.bench_wide=$wide_rows"
add pgloader_tuned "pgloader MySQL → PostgreSQL, workers = 8, concurrency = 4" \
  "pg_recreate pgl_dst" "pgloader $pgloader_opts $work/pgloader_tuned.load" \
  "expect_pg pgl_dst $src_db.bench_mixed=$mixed_rows $src_db.bench_wide=$wide_rows"
add kelvane_pg "Kelvane move MySQL → PostgreSQL" \
  "pg_recreate kelvane_dst" "$(kmove "$(pg_url kelvane_dst)" bench_mixed,bench_wide)" \
  "expect_pg kelvane_dst $k_tables"
add kelvane_mysql "Kelvane move MySQL → MySQL (same server, another database)" \
  "my_recreate kelvane_bench_dst" "$(kmove_mysql)" \
  "expect_mysql kelvane_bench_dst BENCH_MIXED=$mixed_rows BENCH_WIDE=$wide_rows"
add kelvane_sqlite "Kelvane move MySQL → SQLite" \
  "rm -f $work/out/bench.sqlite" "$(kmove "sqlite:$work/out/bench.sqlite" bench_mixed,bench_wide)" \
  "expect_sqlite $work/out/bench.sqlite BENCH_MIXED=$mixed_rows BENCH_WIDE=$wide_rows"
add kelvane_pg_mixed "Kelvane move MySQL → PostgreSQL, bench_mixed only ($mixed_rows rows)" \
  "pg_recreate kelvane_dst" "$(kmove "$(pg_url kelvane_dst)" bench_mixed)" \
  "expect_pg kelvane_dst public.BENCH_MIXED=$mixed_rows"
add kelvane_pg_small "Kelvane move MySQL → PostgreSQL, bench_small only ($small_rows rows)" \
  "pg_recreate kelvane_dst" "$(kmove "$(pg_url kelvane_dst)" bench_small)" \
  "expect_pg kelvane_dst public.BENCH_SMALL=$small_rows"
add kelvane_export "Kelvane export to a dump file" \
  "rm -f $dump" \
  "$kelvane --headless /run /operation:export --source $src_url --tables bench_mixed,bench_wide --password-file-source $work/mysql.pw /dumpfile:$dump" \
  "test -s $dump"
add mysqldump "\`mysqldump --single-transaction \\| gzip -6\`" \
  "rm -f $sqldump" \
  "bash -o pipefail -c 'mysqldump --defaults-file=$work/client.cnf --single-transaction $src_db bench_mixed bench_wide | gzip -6 >$sqldump'" \
  "test -s $sqldump"
add kelvane_import "Kelvane import of that dump into PostgreSQL" \
  "pg_recreate kelvane_imp" \
  "$kelvane --headless /run /operation:import /dumpfile:$dump --dest $(pg_url kelvane_imp) --password-file-dest $work/pg.pw" \
  "expect_pg kelvane_imp $k_tables"

declare -A runs failed
index_runs=()
for r in $(seq 1 "$repeat"); do
  for n in "${names[@]}"; do
    log "run $r/$repeat: $n"
    eval "${prepare[$n]}" >/dev/null
    out=$work/$n.$r.log
    if ! eval "/usr/bin/time -f '%e %M' -o $work/time.txt ${command[$n]}" >"$out" 2>&1; then
      log "$n failed (its output: $out); the last lines:"
      tail -n 15 "$out" >&2
      failed[$n]=$(( ${failed[$n]:-0} + 1 ))
      continue
    fi
    if ! eval "${check[$n]}"; then
      log "$n left the wrong rows behind"
      failed[$n]=$(( ${failed[$n]:-0} + 1 ))
      continue
    fi
    runs[$n]+="$(tail -n 1 "$work/time.txt")"$'\n'
    if [ "$n" = limit_copy ]; then
      index_runs+=("$(awk -v a="$(cat "$work/index_start")" -v b="$(cat "$work/index_end")" \
                        'BEGIN { printf "%.2f", b - a }')")
    fi
  done
done
dump_mb=$(du -m --apparent-size "$dump" 2>/dev/null | cut -f1 || echo "")
sqldump_mb=$(du -m --apparent-size "$sqldump" 2>/dev/null | cut -f1 || echo "")
dump_bytes=$(stat -c %s "$dump" 2>/dev/null || echo 0)
sqldump_bytes=$(stat -c %s "$sqldump" 2>/dev/null || echo 0)

# ---------------------------------------------------------------- report

# median, min, max of numbers, one per line.
stats() { sort -g | awk '{ v[NR] = $1 } END {
  if (NR == 0) { print "- - -"; exit }
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%.2f %.2f %.2f\n", m, v[1], v[NR] }'; }
declare -A med lo hi peak
for n in "${names[@]}"; do
  if [ -z "${runs[$n]:-}" ]; then
    med[$n]=- lo[$n]=- hi[$n]=- peak[$n]=-
    continue
  fi
  read -r med[$n] lo[$n] hi[$n] < <(printf '%s' "${runs[$n]}" | awk '{ print $1 }' | stats)
  peak[$n]=$(printf '%s' "${runs[$n]}" | awk '$2 > m { m = $2 } END { printf "%.0f", m / 1024 }')
done
index_med=$(printf '%s\n' "${index_runs[@]:-}" | grep . | stats | cut -d' ' -f1 || true)

ratio() { # a b: a / b with two decimals, "-" when either is missing
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'
}
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "-" && a != "" && a + 0 <= b + 0) }'; }
met() { if le "$1" "$2"; then echo "met"; else echo "**not met**"; fi; }

rows_of() {
  case "$1" in
    kelvane_pg_mixed) echo "$mixed_rows" ;;
    kelvane_pg_small) echo "$small_rows" ;;
    *) echo "$total_rows" ;;
  esac
}
ratio_of() {
  case "$1" in
    kelvane_pg) echo "$(ratio "${med[kelvane_pg]}" "${med[pgloader_tuned]}") × pgloader tuned, $(ratio "${med[kelvane_pg]}" "${med[pgloader_default]}") × pgloader default, $(ratio "${med[kelvane_pg]}" "${med[limit_copy]}") × limit, $(ratio "${med[kelvane_pg]}" "${med[limit_batches]}") × limit under the writer's pattern" ;;
    kelvane_mysql|kelvane_sqlite) echo "$(ratio "${med[$1]}" "${med[limit_copy]}") × limit (PostgreSQL)" ;;
    kelvane_export) echo "$(ratio "${med[kelvane_export]}" "${med[mysqldump]}") × mysqldump \| gzip" ;;
    kelvane_import) echo "$(ratio "${med[kelvane_import]}" "${med[limit_copy]}") × limit" ;;
    limit_batches) echo "$(ratio "${med[limit_batches]}" "${med[limit_copy]}") × limit" ;;
    pgloader_default|pgloader_tuned) echo "$(ratio "${med[$1]}" "${med[limit_copy]}") × limit" ;;
    *) echo "" ;;
  esac
}

report=$work/report.md
{
  echo "| Measurement | Median s | Spread s (min–max, $repeat runs) | Rows/s | Peak RSS MB | Ratio |"
  echo "|---|---:|---:|---:|---:|---|"
  for n in "${names[@]}"; do
    rate=-
    [ "${med[$n]}" = - ] || rate=$(awk -v r="$(rows_of "$n")" -v s="${med[$n]}" 'BEGIN { printf "%.0f", r / s }')
    [ "$n" != limit_read ] || [ "$rate" = - ] || rate="$rate (read only)"
    spread="${lo[$n]}–${hi[$n]}"
    [ "${med[$n]}" != - ] || spread="every run failed"
    [ -z "${failed[$n]:-}" ] || [ "${med[$n]}" = - ] || spread="$spread (${failed[$n]} of $repeat runs failed)"
    line="| ${title[$n]} | ${med[$n]} | $spread | $rate | ${peak[$n]} | $(ratio_of "$n") |"
    echo "$line"
  done
  echo
  echo "Index build inside the limit: ${index_med:--} s (median). Dump sizes: Kelvane" \
       "$dump_bytes bytes (${dump_mb:--} MB), mysqldump | gzip -6 $sqldump_bytes bytes" \
       "(${sqldump_mb:--} MB): $(ratio "$dump_bytes" "$sqldump_bytes") ×."
  echo
  echo "| Goal | Measured | Target | Result |"
  echo "|---|---:|---:|---|"
  r1=$(ratio "${med[kelvane_pg]}" "${med[pgloader_tuned]}")
  r2=$(ratio "${med[kelvane_pg]}" "${med[limit_copy]}")
  r3=$(ratio "${med[kelvane_export]}" "${med[mysqldump]}")
  echo "| MySQL → PostgreSQL move / pgloader tuned | $r1 × | ≤ 0.67 × | $(met "$r1" 0.67) |"
  echo "| MySQL → PostgreSQL move / (streaming pipeline + index build) | $r2 × | ≤ 1.2 × | $(met "$r2" 1.2) |"
  echo "| Export / mysqldump \| gzip -6 | $r3 × | ≤ 1.0 × | $(met "$r3" 1.0) |"
  mem_max=0
  for n in kelvane_pg kelvane_mysql kelvane_sqlite kelvane_pg_mixed kelvane_export kelvane_import; do
    [ "${peak[$n]}" = - ] || [ "${peak[$n]}" -le "$mem_max" ] || mem_max=${peak[$n]}
  done
  echo "| Peak memory of Kelvane at $mixed_rows rows (largest of its runs) | $mem_max MB | ≤ 200 MB | $(met "$mem_max" 200) |"
  echo "| Peak memory, $mixed_rows rows / $small_rows rows (bench_mixed / bench_small) | $(ratio "${peak[kelvane_pg_mixed]}" "${peak[kelvane_pg_small]}") × | flat (≤ 1.5 ×) | $(met "$(ratio "${peak[kelvane_pg_mixed]}" "${peak[kelvane_pg_small]}")" 1.5) |"
} >"$report"

cat "$report"

if [ "$write_docs" = 1 ]; then
  cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
  mem_gb=$(awk '/^MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)
  commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
  dirty=$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null | grep -q . && echo ", with uncommitted changes" || true)
  {
    cat <<'EOF'
# Benchmarks

How fast Kelvane moves a database compared with pgloader, the tool users would otherwise
pick for MySQL → PostgreSQL, and with the physical limit of the machine: the servers' own
clients streaming the same rows, and PostgreSQL building the same keys and indexes.

## How to reproduce

```
bench/run.sh                      # 1,000,000 + 100,000 rows, every measurement 3 times
bench/run.sh --repeat 5           # 5 runs each
bench/run.sh --rows 200000 --no-docs   # a quick look; prints the table only
```

The script installs what it needs (scripts/setup.sh, then the Debian packages pgloader
and time), builds `kelvane` (KELVANE_BUILD_DIR, default build/), starts private MariaDB
and PostgreSQL servers on free loopback ports in a temporary folder
(scripts/services.sh), generates the tables server-side from the row number
(bench/generate.sh: the same rows every time), runs every measurement the given number
of times, interleaved, checks the row counts each destination received, writes this
page and stops the servers it started. It is run by hand, never in CI.

The data:

- `bench_mixed`: integer key, VARCHAR(16) code, VARCHAR(200) title with non-ASCII text
  (German, Spanish, Japanese, Greek, Russian), DECIMAL(12,2), INT, DATETIME, TEXT of
  100–300 characters (one in seven NULL), TINYINT, CHAR(36) identifier; a secondary index
  on the code and a unique index on the identifier. NULLs in every nullable column.
- `bench_wide`: 40 columns (INT, VARCHAR(40), DECIMAL(10,2), DATETIME, DOUBLE in turn,
  with NULLs), integer key.
- `bench_small`: the first tenth of `bench_mixed`, for the memory check.

What is measured (wall time and peak resident memory by `/usr/bin/time`; for a pipeline
the largest of its processes):

- Kelvane: `kelvane --headless /run /operation:move --source mysql://… --dest …
  --tables bench_mixed,bench_wide` into PostgreSQL, MySQL (another database on the same
  server) and SQLite: tables, keys, indexes and rows; `/operation:export` into a dump
  file and `/operation:import` of that dump into PostgreSQL.
- pgloader: the same two tables MySQL → PostgreSQL, with its default settings and tuned
  (`WITH workers = 8, concurrency = 4`), both with a Lisp heap of 8 GB
  (`--dynamic-space-size 8192`): with its built-in heap Debian's pgloader stops on
  `bench_mixed` with "Heap exhausted during garbage collection" at its default settings.
- The limit: `mariadb --quick` reading every row to /dev/null; and the streaming
  pipeline `mariadb --quick --batch | psql \copy … FROM pstdin` into tables of the same
  PostgreSQL types, one table after the other, followed by the primary keys and indexes.
- The limit under the writer's pattern: the same pipeline, but with the statements
  Kelvane's PostgreSQL writer sends by its documented rules (primary key created with
  the table, COPYs of 300 rows each opening a transaction and committed, secondary
  indexes afterwards), replayed by psql, which does no work of its own.
- `mysqldump --single-transaction | gzip -6` against Kelvane's export, time and size.

Ratios are medians of the same run divided by each other; only ratios measured in one
run are compared.

## Latest figures

<!-- figures: written by bench/run.sh -->
<!-- /figures -->
EOF
  } >"$work/page.md"
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  {
    echo "<!-- figures: written by bench/run.sh -->"
    echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') at commit $commit$dirty; $(nproc) cores ($cpu), $mem_gb GB"
    echo "(load average at the end: $load);"
    echo "$("$kelvane" --version 2>/dev/null | head -n 1), pgloader $(pgloader --version 2>/dev/null | head -n 1 | awk '{ print $3 }' | tr -d '"'),"
    echo "MariaDB $(my -N -e 'SELECT VERSION()'), PostgreSQL $(psql -X -At -d kelvane_test -c 'SHOW server_version' | awk '{ print $1 }')."
    echo "Source: $mixed_rows + $wide_rows rows ($source_mb MB in InnoDB with indexes), generated in $gen_seconds s."
    echo
    cat "$report"
    echo "<!-- /figures -->"
  } >"$work/figures.md"
  # Only the figures are replaced: what the page says around them (how to reproduce,
  # where the time goes) is kept. A page without the markers is written anew.
  page=$root/docs/benchmarks.md
  if [ -f "$page" ] && grep -q '^<!-- figures' "$page" && grep -q '^<!-- /figures -->' "$page"; then
    cp "$page" "$work/page.md"
  fi
  awk -v figures="$work/figures.md" '
    /^<!-- figures/ { while ((getline line < figures) > 0) print line; skip = 1; next }
    /^<!-- \/figures -->/ { skip = 0; next }
    !skip { print }' "$work/page.md" >"$page.new"
  mv "$page.new" "$page"
  log "wrote docs/benchmarks.md"
fi
