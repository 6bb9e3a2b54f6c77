#!/usr/bin/env bash
# Commit points: tables of 0, 1, 299, 300, 301 and 601 rows, each without a failing row
# and with a failing row at 300 or at 301 where the table has one (the destination
# already holds a row with that key, so the copied row is a duplicate), moved headless
# into PostgreSQL, MySQL and SQLite. Rows are sent in batches of up to 300 and committed
# every 300; a failed row must never take the rows of its batch (before or after it)
# with it, and no row may be left uncommitted at the end. For every table:
#   the destination holds exactly the ids 1..N, every copied row with the source's values
#   and the failing row's key still with the destination's own row;
#   the error store holds exactly one entry (the failing row, by id) or none;
#   the program's end-of-table line says error=1/0 and copy record=N-1/N.
#
#   commit_points.sh [--kinds "postgresql mysql sqlite"]
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
kinds="postgresql mysql sqlite"
while [ $# -gt 0 ]; do
  case "$1" in
    --kinds) kinds=$2; shift ;;
    *) echo "commit_points: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

rel_init commit-points
rel_servers
rel_options UppercaseFieldName=False QuoteFieldName=True DropDestTable=False ClearDestTable=False
dest_db=${REL_PREFIX}dest
my -e "CREATE DATABASE \`$dest_db\` CHARACTER SET utf8mb4"
REL_CLEANUP+=("my -e 'DROP DATABASE IF EXISTS \`$dest_db\`'")
sqlite_file=$REL_WORK/dest.sqlite

# name|rows|failing row (0: none)
cases=()
for n in 0 1 299 300 301 601; do
  cases+=("$n|0")
  for f in 300 301; do
    [ "$f" -le "$n" ] && cases+=("$n|$f")
  done
done

checked=0
for kind in $kinds; do
  tables=()
  for c in "${cases[@]}"; do
    IFS='|' read -r n f <<<"$c"
    t=${REL_PREFIX}${kind:0:2}_${n}_$f
    tables+=("$t|$n|$f")
    REL_CLEANUP+=("my -e 'DROP TABLE IF EXISTS \`$t\`'")
    my -e "CREATE TABLE \`$t\` (id INT PRIMARY KEY, v VARCHAR(40), n DECIMAL(12,2), d DATETIME);"
    [ "$n" -gt 0 ] && my -e "INSERT INTO \`$t\` SELECT seq, CONCAT('row', seq), seq / 4, TIMESTAMPADD(MINUTE, seq, '2020-02-29 23:00:00') FROM seq_1_to_$n"
    create="CREATE TABLE \"$t\" (id INT PRIMARY KEY, v VARCHAR(40), n NUMERIC(12,2), d TIMESTAMP)"
    existing="INSERT INTO \"$t\" (id, v) VALUES ($f, 'the destination''s own row')"
    case $kind in
      postgresql)
        REL_CLEANUP+=("pg -c 'DROP TABLE IF EXISTS \"$t\"'")
        pg -c "$create"
        [ "$f" -gt 0 ] && pg -c "$existing" ;;
      mysql)
        my_db "$dest_db" -e "${create//\"/\`}"
        [ "$f" -gt 0 ] && my_db "$dest_db" -e "${existing//\"/\`}" ;;
      sqlite)
        sqlite3 "$sqlite_file" "${create/TIMESTAMP/DATETIME}"
        [ "$f" -gt 0 ] && sqlite3 "$sqlite_file" "$existing" ;;
    esac
  done
  case $kind in
    postgresql) dest=(--dest "$DEST_URL" --password-file-dest "$REL_WORK/pw-dest") ;;
    mysql) dest=(--dest "mysql://$MY_USER@$MY_HOST:$MY_PORT/$dest_db" --password-file-dest "$REL_WORK/pw-source") ;;
    sqlite) dest=(--dest "sqlite:$sqlite_file") ;;
  esac
  list=$(for t in "${tables[@]}"; do printf '%s,' "${t%%|*}"; done)
  rel_kelvane --headless /run /operation:move --source "$SOURCE_URL" --password-file-source "$REL_WORK/pw-source" \
    "${dest[@]}" --tables "${list%,}"
  code=$?
  [ $code -eq 1 ] || rel_fail "$kind: exit code $code, expected 1 (errors recorded)"
  folder=$(rel_error_folder)
  errors=$REL_WORK/errors-$kind.txt
  : >"$errors"
  [ -n "$folder" ] && { "$REL_DRIVER" error-rows "$folder" >"$errors" || rel_fail "$kind: the error store does not open"; }
  for entry in "${tables[@]}"; do
    IFS='|' read -r t n f <<<"$entry"
    src=$REL_WORK/src.txt dst=$REL_WORK/dst.txt
    rows_mysql "$t" >"$src"
    case $kind in
      postgresql) rows_pg "$t" >"$dst" ;;
      mysql) rows_mysql_db "$dest_db" "$t" >"$dst" ;;
      sqlite) rows_sqlite "$sqlite_file" "$t" >"$dst" ;;
    esac
    expected=$REL_WORK/expected.txt
    awk -F'\t' -v OFS='\t' -v f="$f" '$1 == f { print $1, "the destination'"'"'s own row", "~", "~"; next } { print }' "$src" >"$expected"
    if ! cmp -s "$expected" "$dst"; then
      rel_fail "$kind $n rows, failing row ${f/#0/none}: the destination does not hold the expected rows ($(wc -l <"$dst") of $n)"
      diff "$expected" "$dst" | head -n 4 | sed 's/^/    /'
    fi
    got=$(awk -F'\t' -v t="$t" '$1 == t { print $3 }' "$errors" | paste -sd, -)
    want=$([ "$f" -gt 0 ] && echo "$f")
    [ "$got" = "$want" ] || rel_fail "$kind $n rows, failing row ${f/#0/none}: error entries for ids [$got], expected [$want]"
    said=$(grep -F "End copy table \"$t\"" "$REL_OUT" | sed -n 's/.*error=\([0-9]*\),copy record=\([0-9]*\).*/\1 \2/p')
    want_said="$([ "$f" -gt 0 ] && echo 1 || echo 0) $([ "$f" -gt 0 ] && echo $((n - 1)) || echo "$n")"
    [ "$said" = "$want_said" ] || rel_fail "$kind $n rows, failing row ${f/#0/none}: the program says \"${said:-nothing}\" (error, copied), expected \"$want_said\""
    checked=$((checked + 1))
  done
  echo "$kind: ${#tables[@]} tables checked"
done
echo "commit_points: $checked tables"
rel_summary commit_points
