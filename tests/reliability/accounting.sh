#!/usr/bin/env bash
# Accounting: in seeded runs (each a headless move of three MariaDB tables into
# PostgreSQL, MySQL or SQLite, by turns), about 1 % of the rows are rejected by the
# destination (a CHECK constraint), and some need a repair (a value longer than its
# column, a NULL for a NOT NULL column). For every table:
#   rows read = rows written + error entries, by the program's own end-of-table line;
#   the destination's rows and the rows of the error entries are disjoint and together
#   are exactly the source rows (by id), and every written row holds the source's values;
#   the error entries are exactly the rejected rows (a difference is reported as a note;
#   with --strict-repairs it fails: it means a repair changed what the destination
#   accepts, or a repair the kind lacks turned a row into an error).
#
#   accounting.sh [--runs N] [--seed S] [--strict-repairs]   (default 20 runs from seed 1)
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
runs=20
first_seed=1
strict_repairs=
notes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --seed) first_seed=$2; shift ;;
    --strict-repairs) strict_repairs=1 ;;
    *) echo "accounting: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

rel_init accounting
rel_servers
rel_options UppercaseFieldName=False QuoteFieldName=True DropDestTable=False ClearDestTable=False
dest_db=${REL_PREFIX}dest
my -e "CREATE DATABASE \`$dest_db\` CHARACTER SET utf8mb4"
REL_CLEANUP+=("my -e 'DROP DATABASE IF EXISTS \`$dest_db\`'")

kinds=(postgresql mysql sqlite)
total_rows=0
total_errors=0
for ((run = 0; run < runs; run++)); do
  seed=$((first_seed + run))
  kind=${kinds[$((seed % 3))]}
  RANDOM=$seed
  tables=()
  for i in 1 2 3; do
    t=${REL_PREFIX}s${seed}_$i
    n=$((150 + RANDOM % 2350))
    tables+=("$t")
    REL_CLEANUP+=("my -e 'DROP TABLE IF EXISTS \`$t\`'")
    # Rows: about 1 in 100 is "bad" (rejected), 1 in 97 too long for the destination's
    # column (widened), 1 in 89 NULL where the destination says NOT NULL (relaxed).
    my -e "CREATE TABLE \`$t\` (id INT PRIMARY KEY, v VARCHAR(60), n DECIMAL(12,2), d DATETIME) ENGINE=InnoDB;
      INSERT INTO \`$t\` SELECT seq,
        CASE WHEN CRC32(CONCAT('$seed-$i-b-', seq)) % 100 = 0 THEN CONCAT('bad', seq)
             WHEN CRC32(CONCAT('$seed-$i-l-', seq)) % 97 = 0 THEN CONCAT('long-value-', seq, '-', REPEAT('x', 20))
             WHEN CRC32(CONCAT('$seed-$i-z-', seq)) % 89 = 0 THEN NULL
             ELSE CONCAT('ok', seq) END,
        IF(seq % 13 = 0, NULL, (CRC32(CONCAT('$seed', seq)) % 10000000) / 100),
        IF(seq % 17 = 0, NULL, TIMESTAMPADD(SECOND, CRC32(CONCAT(seq, '$seed')) % 100000000, '2001-01-01'))
      FROM seq_1_to_$n;"
    case $kind in
      postgresql)
        REL_CLEANUP+=("pg -c 'DROP TABLE IF EXISTS \"$t\"'")
        pg -c "CREATE TABLE \"$t\" (id INT PRIMARY KEY, v VARCHAR(30) NOT NULL CHECK (v NOT LIKE 'bad%'), n NUMERIC(12,2), d TIMESTAMP)" ;;
      mysql)
        my_db "$dest_db" -e "CREATE TABLE \`$t\` (id INT PRIMARY KEY, v VARCHAR(30) NOT NULL CHECK (v NOT LIKE 'bad%'), n DECIMAL(12,2), d DATETIME)" ;;
      sqlite)
        sqlite3 "$REL_WORK/dest-$seed.sqlite" "CREATE TABLE \"$t\" (id INTEGER PRIMARY KEY, v VARCHAR(30) NOT NULL CHECK (v NOT LIKE 'bad%'), n NUMERIC(12,2), d DATETIME)" ;;
    esac
  done
  case $kind in
    postgresql) dest=(--dest "$DEST_URL" --password-file-dest "$REL_WORK/pw-dest") ;;
    mysql) dest=(--dest "mysql://$MY_USER@$MY_HOST:$MY_PORT/$dest_db" --password-file-dest "$REL_WORK/pw-source") ;;
    sqlite) dest=(--dest "sqlite:$REL_WORK/dest-$seed.sqlite") ;;
  esac
  list=$(IFS=,; echo "${tables[*]}")
  rel_kelvane --headless /run /operation:move --source "$SOURCE_URL" --password-file-source "$REL_WORK/pw-source" \
    "${dest[@]}" --tables "$list"
  code=$?
  folder=$(rel_error_folder)
  errors_file=$REL_WORK/errors-$seed.txt
  : >"$errors_file"
  if [ -n "$folder" ]; then
    "$REL_DRIVER" error-rows "$folder" >"$errors_file" 2>"$REL_WORK/error-rows.err" ||
      rel_fail "seed $seed: the error store of $folder does not open: $(cat "$REL_WORK/error-rows.err")"
  fi
  [ $code -le 1 ] || { rel_fail "seed $seed ($kind): exit code $code"; sed 's/^/    /' "$REL_OUT" | tail -n 5; continue; }
  summary="seed $seed -> $kind:"
  for t in "${tables[@]}"; do
    src=$REL_WORK/src.txt dst=$REL_WORK/dst.txt
    rows_mysql "$t" >"$src"
    case $kind in
      postgresql) rows_pg "$t" >"$dst" ;;
      mysql) rows_mysql_db "$dest_db" "$t" >"$dst" ;;
      sqlite) rows_sqlite "$REL_WORK/dest-$seed.sqlite" "$t" >"$dst" ;;
    esac
    read_rows=$(wc -l <"$src")
    written=$(wc -l <"$dst")
    awk -F'\t' -v t="$t" '$1 == t { print $3 }' "$errors_file" | sort >"$REL_WORK/err-ids.txt"
    entries=$(wc -l <"$REL_WORK/err-ids.txt")
    # The program's own account: End copy table "t", error=E,copy record=W
    said=$(grep -F "End copy table \"$t\"" "$REL_OUT" | sed -n 's/.*error=\([0-9]*\),copy record=\([0-9]*\).*/\1 \2/p')
    read -r said_errors said_written <<<"${said:-x x}"
    if [ "$said_errors" != "$entries" ] || [ "$said_written" != "$written" ] ||
       [ $((said_errors + said_written)) -ne "$read_rows" ]; then
      rel_fail "seed $seed $t: the program says error=$said_errors written=$said_written; the source has $read_rows rows, the destination $written, the error store $entries"
    fi
    if [ $((written + entries)) -ne "$read_rows" ]; then
      rel_fail "seed $seed $t: rows read $read_rows != rows written $written + error entries $entries"
    fi
    cut -f1 "$dst" | sort >"$REL_WORK/dst-ids.txt"
    both=$(comm -12 "$REL_WORK/dst-ids.txt" "$REL_WORK/err-ids.txt" | wc -l)
    [ "$both" -eq 0 ] || rel_fail "seed $seed $t: $both rows are both written and recorded as errors"
    sort "$REL_WORK/dst-ids.txt" "$REL_WORK/err-ids.txt" >"$REL_WORK/all-ids.txt"
    if ! cut -f1 "$src" | sort | cmp -s - "$REL_WORK/all-ids.txt"; then
      rel_fail "seed $seed $t: the written rows and the error entries are not exactly the source rows"
    fi
    # Every written row holds the source's values.
    if ! awk -F'\t' 'NR == FNR { keep[$1] = 1; next } ($1 in keep)' "$REL_WORK/dst-ids.txt" "$src" | cmp -s - "$dst"; then
      rel_fail "seed $seed $t: written rows differ from the source"
      diff <(awk -F'\t' 'NR == FNR { keep[$1] = 1; next } ($1 in keep)' "$REL_WORK/dst-ids.txt" "$src") "$dst" | head -n 6 | sed 's/^/    /'
    fi
    awk -F'\t' '$2 ~ /^bad/ { print $1 }' "$src" | sort >"$REL_WORK/bad-ids.txt"
    if ! cmp -s "$REL_WORK/bad-ids.txt" "$REL_WORK/err-ids.txt"; then
      missing=$(comm -23 "$REL_WORK/bad-ids.txt" "$REL_WORK/err-ids.txt" | wc -l)
      extra=$(comm -13 "$REL_WORK/bad-ids.txt" "$REL_WORK/err-ids.txt" | wc -l)
      what="seed $seed $t ($kind): $missing rows the destination's CHECK should reject were written, $extra rows that a repair should have let through were recorded"
      if [ -n "$strict_repairs" ]; then rel_fail "$what"; else notes+=("$what"); fi
      comm -3 "$REL_WORK/bad-ids.txt" "$REL_WORK/err-ids.txt" | head -n 2 | while read -r id; do
        grep -P "^\Q$t\E\t[0-9]+\t$id\t" "$errors_file" | head -n 1 | cut -f 2- | sed "s/^/    id $id: /"
        grep -P "^$id\t" "$src" | sed 's/^/    source: /'
      done
    fi
    total_rows=$((total_rows + read_rows))
    total_errors=$((total_errors + entries))
    summary+=" $read_rows=$written+$entries"
  done
  echo "$summary"
done
echo "accounting: $runs runs, $total_rows rows read, $total_errors error entries"
for note in "${notes[@]}"; do echo "NOTE: $note"; done
rel_summary accounting
