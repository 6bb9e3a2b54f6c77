#!/usr/bin/env bash
# Column types: one MariaDB table per column type (an id and the column "v"), filled
# with the type's limits and ordinary values and NULL, moved headless into PostgreSQL,
# MySQL and SQLite. For every table and destination the column's values are read back
# from source and destination in one canonical text form per type family (decimal text
# without trailing fraction zeros, the float's or double's bits, hex of the bytes or of
# the UTF-8 text, ISO date-times with six fraction digits, durations as [-]H:MM:SS.ffffff)
# and compared row by row by id.
#
# A column whose values differ is explained only when the loss is expected here (the
# table `lossy` below), the reason is in docs/type-mapping.md and the run's terminal
# output or log file holds the program's line naming the column and what it loses.
# Everything else is DIFFERENT and fails. The script prints one table per destination:
# equal / lossy (with the log line found) / DIFFERENT.
#
#   types.sh [--full] [--kinds "postgresql mysql sqlite"]
#
# The sampled form (ctest) moves a 16 MiB text and a 4 MiB blob; --full moves a 64 MiB
# blob as well (the servers of scripts/services.sh accept packets of 256 MiB).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
kinds="postgresql mysql sqlite"
full=
while [ $# -gt 0 ]; do
  case "$1" in
    --full) full=1 ;;
    --kinds) kinds=$2; shift ;;
    *) echo "types: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

# The comparison itself: equal values in different spellings must compare equal, and
# values that differ must not.
canon_check() {
  local fam=$1 a=$2 b=$3 want=$4 ca cb
  ca=$(printf '1\t%s\n' "$a" | perl "$here/types_canon.pl" "$fam")
  cb=$(printf '1\t%s\n' "$b" | perl "$here/types_canon.pl" "$fam")
  if { [ "$want" = same ] && [ "$ca" != "$cb" ]; } || { [ "$want" = differ ] && [ "$ca" = "$cb" ]; }; then
    echo "types: the canonical form of $fam is wrong: \"$a\" and \"$b\" should $want" >&2
    exit 2
  fi
}
canon_check dec 1.50 1.5 same
canon_check dec -0.00 0 same
canon_check dec 1.5 1.50001 differ
canon_check float 0.10000000149011612 0.1 same
canon_check float 0.1 0.1000001 differ
canon_check double 1.7976931348623157e308 ieee:9007199254740991:971 same
canon_check double 0.1 0.10000000000000002 differ
canon_check datetime "2024-01-02 03:04:05.123" "2024-01-02 03:04:05.123000" same
canon_check datetime "2024-01-02 00:00:00" 2024-01-02 same
canon_check datetime "2024-01-02 03:04:05.123456" "2024-01-02 03:04:05.123" differ
canon_check time -01:30:00 "-1:30:00.000" same
canon_check time -01:30:00 22:30:00 differ
canon_check hex 00ff 00FF same
canon_check text "" "~" differ

rel_init types
rel_servers
# Empty texts stay empty texts ("BlankStrIsNull" would store them as NULL, by choice).
rel_options UppercaseFieldName=False QuoteFieldName=True DropDestTable=False ClearDestTable=False BlankStrIsNull=False
canon="$here/types_canon.pl"
doc="$REL_ROOT/docs/type-mapping.md"

my_big() {
  MYSQL_PWD=$MY_PW mariadb --no-defaults --default-character-set=utf8mb4 --max-allowed-packet=1G -h "$MY_HOST" -P "$MY_PORT" -u "$MY_USER" -N -B "$@"
}

# All 256 byte values as a hex literal body.
all_bytes=$(for ((b = 0; b < 256; b++)); do printf '%02X' $b; done)

# name|column type|family|values (SQL expressions, ";;" between rows; NULL allowed)
columns=(
  "tinyint|TINYINT|int|-128;;127;;0;;NULL"
  "tinyint_u|TINYINT UNSIGNED|int|0;;255"
  "tinyint1|TINYINT(1)|int|0;;1;;-128;;127;;NULL"
  "smallint|SMALLINT|int|-32768;;32767;;NULL"
  "smallint_u|SMALLINT UNSIGNED|int|0;;65535"
  "mediumint|MEDIUMINT|int|-8388608;;8388607"
  "mediumint_u|MEDIUMINT UNSIGNED|int|0;;16777215"
  "int|INT|int|-2147483648;;2147483647;;NULL"
  "int_u|INT UNSIGNED|int|0;;4294967295"
  "bigint|BIGINT|int|-9223372036854775808;;9223372036854775807;;NULL"
  "bigint_u|BIGINT UNSIGNED|int|0;;9223372036854775807;;9223372036854775808;;18446744073709551615;;NULL"
  "bit1|BIT(1)|bit|b'0';;b'1';;NULL"
  "bit8|BIT(8)|bit|b'0';;b'10101010';;b'11111111'"
  "bit64|BIT(64)|bit|0;;x'7FFFFFFFFFFFFFFF';;x'8000000000000000';;x'FFFFFFFFFFFFFFFF'"
  "decimal|DECIMAL(10,2)|dec|-99999999.99;;99999999.99;;0;;0.01;;NULL"
  "decimal_u|DECIMAL(12,4) UNSIGNED|dec|0;;99999999.9999"
  "decimal38|DECIMAL(38,10)|dec|-9999999999999999999999999999.9999999999;;9999999999999999999999999999.9999999999;;0.0000000001"
  "decimal65|DECIMAL(65,30)|dec|-99999999999999999999999999999999999.999999999999999999999999999999;;99999999999999999999999999999999999.999999999999999999999999999999;;0.000000000000000000000000000001"
  "decimal65_0|DECIMAL(65,0)|dec|99999999999999999999999999999999999999999999999999999999999999999;;-1"
  "float|FLOAT|float|-3.40282e38;;3.40282e38;;1.17549e-38;;0;;0.1;;123456.7;;NULL"
  "double|DOUBLE|double|-1.7976931348623157e308;;1.7976931348623157e308;;2.2250738585072014e-308;;4.9e-324;;0.1;;NULL"
  "char|CHAR(10)|text|'abc';;'';;'ünïcødé😀';;NULL"
  "varchar|VARCHAR(255)|text|'';;'tab\\tnew\\nline ''q'' \"d\" \\\\\\\\';;'中文';;'😀 👍🏽 🇩🇪';;NULL"
  "binary|BINARY(8)|hex|x'00';;x'FFFEFD0001020304';;NULL"
  "varbinary|VARBINARY(64)|hex|x'';;x'00FF00';;NULL"
  "tinytext|TINYTEXT|text|REPEAT('é', 127);;''"
  "text|TEXT|text|REPEAT('xyz😀', 9000)"
  "mediumtext|MEDIUMTEXT|text|REPEAT('a', 16777215)"
  "longtext|LONGTEXT|text|REPEAT('0123456789abcd😀', 838861)"
  "tinyblob|TINYBLOB|hex|SUBSTRING(x'$all_bytes', 1, 255);;x''"
  "blob|BLOB|hex|SUBSTRING(REPEAT(x'$all_bytes', 256), 1, 65535)"
  "mediumblob|MEDIUMBLOB|hex|REPEAT(x'$all_bytes', 4096)"
  "longblob|LONGBLOB|hex|REPEAT(x'$all_bytes', $([ -n "$full" ] && echo 262144 || echo 16384));;NULL"
  "date|DATE|date|'1000-01-01';;'9999-12-31';;'2024-02-29';;NULL"
  "date_zero|DATE|date|'0000-00-00';;'2024-00-00';;'2024-01-00'"
  "datetime|DATETIME|datetime|'1000-01-01 00:00:00';;'9999-12-31 23:59:59';;NULL"
  "datetime6|DATETIME(6)|datetime|'1000-01-01 00:00:00.000000';;'9999-12-31 23:59:59.999999';;'2024-01-02 03:04:05.123456'"
  "datetime_zero|DATETIME|datetime|'0000-00-00 00:00:00';;'2024-01-02 03:04:05'"
  "timestamp|TIMESTAMP NULL|datetime|'1970-01-01 00:00:01';;'2038-01-19 03:14:07';;NULL"
  "timestamp6|TIMESTAMP(6) NULL|datetime|'2024-01-02 03:04:05.654321'"
  "time|TIME|time|'00:00:00';;'23:59:59';;NULL"
  "time_range|TIME|time|'-838:59:59';;'838:59:59';;'-00:00:01';;'25:00:00'"
  "time6|TIME(6)|time|'12:34:56.789012';;'-00:00:00.500000'"
  "year|YEAR|year|1901;;2155;;0;;NULL"
  "enum|ENUM('a','c d','é😀')|text|'a';;'c d';;'é😀';;NULL"
  "set|SET('x','y','z')|text|'';;'x';;'x,z';;'x,y,z';;NULL"
  "json|JSON|text|'{\"a\": [1, 2.5, \"😀\", null]}';;'[]';;NULL"
)

# Losses that hold by design: kinds|column|text in docs/type-mapping.md|pattern of the
# program's line about the table (extended regular expression).
fraction="fraction digits beyond milliseconds"
lossy=(
  "postgresql mysql sqlite|date_zero|zero dates|zero date value"
  "postgresql mysql sqlite|datetime_zero|zero dates|zero date value"
  "postgresql mysql sqlite|datetime6|$fraction|$fraction are cut"
  "postgresql mysql sqlite|timestamp6|$fraction|$fraction are cut"
  "mysql sqlite|time6|$fraction|$fraction are cut"
  "postgresql|time6|durations outside 00:00:00 to 23:59:59.999|$fraction are cut.*do not fit TIME"
  "postgresql|time_range|durations outside 00:00:00 to 23:59:59.999|do not fit TIME"
)

# ---- the source tables
declare -A family
names=()
for definition in "${columns[@]}"; do
  IFS='|' read -r name type fam values <<<"$definition"
  t=${REL_PREFIX}$name
  names+=("$name")
  family[$name]=$fam
  REL_CLEANUP+=("my -e 'DROP TABLE IF EXISTS \`$t\`'")
  inserts=""
  id=0
  rest=$values
  while [ -n "$rest" ]; do
    value=${rest%%;;*}
    [ "$value" = "$rest" ] && rest= || rest=${rest#*;;}
    id=$((id + 1))
    inserts+="INSERT INTO \`$t\` VALUES ($id, $value);"
  done
  my_big "$MY_DB" -e "SET SESSION sql_mode = ''; SET SESSION time_zone = '+00:00';
    DROP TABLE IF EXISTS \`$t\`; CREATE TABLE \`$t\` (id INT PRIMARY KEY, v $type) CHARACTER SET utf8mb4; $inserts" ||
    rel_fail "the source table for $type could not be filled"
done
echo "types: ${#names[@]} source columns"

# ---- canonical values: "id<TAB>value" per row, NULL as "~"
mysql_expr() {
  case $1 in
    int | dec | date | datetime | time) echo "CAST(v AS CHAR)" ;;
    year | bit) echo "CAST(v + 0 AS CHAR)" ;;
    float | double) echo "CAST(v + 0e0 AS CHAR)" ;;
    hex | text) echo "HEX(v)" ;;
  esac
}
pg_expr() {
  case $1 in
    int | bit | dec | date | datetime | time | year) echo "v::text" ;;
    float | double) echo "v::float8::text" ;;
    hex) echo "upper(encode(v, 'hex'))" ;;
    text) echo "upper(encode(convert_to(v::text, 'UTF8'), 'hex'))" ;;
  esac
}
sqlite_expr() {
  case $1 in
    hex | text) echo "hex(v)" ;;
    # SQLite's own printf is not exact to the last digit: a REAL is given as
    # mantissa and binary exponent (ieee754 of the sqlite3 shell), exact.
    *) echo "CASE typeof(v) WHEN 'real' THEN 'ieee:' || ieee754_mantissa(v) || ':' || ieee754_exponent(v) ELSE CAST(v AS TEXT) END" ;;
  esac
}
# read_values KIND TABLE FAMILY DB-OR-FILE > lines
read_values() {
  local kind=$1 t=$2 fam=$3 where=$4
  case $kind in
    source | mysql)
      my_big "$where" -e "SET SESSION time_zone = '+00:00'; SELECT id, COALESCE($(mysql_expr "$fam"), '~') FROM \`$t\` ORDER BY id" ;;
    postgresql)
      pg -c "SET TIME ZONE 'UTC'" -c "SELECT id, COALESCE($(pg_expr "$fam"), '~') FROM \"$t\" ORDER BY id" ;;
    sqlite)
      sqlite3 -separator $'\t' "$where" "SELECT id, CASE WHEN v IS NULL THEN '~' ELSE $(sqlite_expr "$fam") END FROM \"$t\" ORDER BY id" ;;
  esac 2>&1 | perl "$canon" "$fam"
}

declare -A source_file
for name in "${names[@]}"; do
  f=$REL_WORK/src-$name.txt
  read_values source "${REL_PREFIX}$name" "${family[$name]}" "$MY_DB" >"$f"
  source_file[$name]=$f
done

# The program's lines of a run: its terminal output and the log files of its data folder.
program_lines() {
  cat "$REL_OUT"
  find "$REL_DATA" -type f \( -iname '*.log' -o -iname '*log*.txt' \) -newer "$REL_WORK/run-start" \
    -exec cat {} + 2>/dev/null
}

total_equal=0 total_lossy=0 total_different=0 total=0
summary=()
for kind in $kinds; do
  case $kind in
    postgresql)
      where=
      for name in "${names[@]}"; do
        REL_CLEANUP+=("pg -c 'DROP TABLE IF EXISTS \"${REL_PREFIX}$name\"'")
        PGOPTIONS='-c client_min_messages=warning' pg -c "DROP TABLE IF EXISTS \"${REL_PREFIX}$name\""
      done
      dest=(--dest "$DEST_URL" --password-file-dest "$REL_WORK/pw-dest") ;;
    mysql)
      where=${REL_PREFIX}dest
      my -e "CREATE DATABASE \`$where\` CHARACTER SET utf8mb4"
      REL_CLEANUP+=("my -e 'DROP DATABASE IF EXISTS \`$where\`'")
      dest=(--dest "mysql://$MY_USER@$MY_HOST:$MY_PORT/$where" --password-file-dest "$REL_WORK/pw-source") ;;
    sqlite)
      where=$REL_WORK/dest.sqlite
      dest=(--dest "sqlite:$where") ;;
  esac
  list=$(for name in "${names[@]}"; do printf '%s,' "${REL_PREFIX}$name"; done)
  touch "$REL_WORK/run-start"
  sleep 1
  rel_kelvane --headless /run /operation:move --source "$SOURCE_URL" --password-file-source "$REL_WORK/pw-source" \
    "${dest[@]}" --tables "${list%,}"
  code=$?
  # 1: rows were recorded as errors (TIME durations on PostgreSQL); anything else is a
  # failure of the run itself.
  [ $code -le 1 ] || rel_fail "$kind: the program ended with exit code $code"
  lines=$REL_WORK/lines-$kind.txt
  program_lines >"$lines"
  cp "$REL_OUT" "$REL_WORK/out-$kind.txt"

  printf '\n%s (exit %s)\n' "$kind" "$code"
  printf '  %-14s %-20s %s\n' column verdict detail
  equal=0 lossy_n=0 different=0
  for name in "${names[@]}"; do
    t=${REL_PREFIX}$name
    got=$REL_WORK/dst-$kind-$name.txt
    read_values "$kind" "$t" "${family[$name]}" "$where" >"$got"
    total=$((total + 1))
    if cmp -s "${source_file[$name]}" "$got"; then
      equal=$((equal + 1))
      printf '  %-14s %-20s\n' "$name" equal
      continue
    fi
    first=$(diff "${source_file[$name]}" "$got" | grep '^[<>]' | head -n 2 | cut -c1-70 | paste -sd'|' -)
    expected=
    for entry in "${lossy[@]}"; do
      IFS='|' read -r lk lc ldoc lpattern <<<"$entry"
      [[ " $lk " == *" $kind "* ]] && [ "$lc" = "$name" ] && expected="$ldoc|$lpattern"
    done
    if [ -z "$expected" ]; then
      different=$((different + 1))
      printf '  %-14s %-20s %s\n' "$name" DIFFERENT "$first"
      rel_fail "$kind $name: the values differ ($first)"
      continue
    fi
    ldoc=${expected%%|*} lpattern=${expected#*|}
    found=$(grep -F "\"$t\"" "$lines" | grep -E -i -m 1 "$lpattern")
    if ! grep -q -i -F "$ldoc" "$doc"; then
      different=$((different + 1))
      printf '  %-14s %-20s %s\n' "$name" DIFFERENT "not documented (\"$ldoc\" is not in docs/type-mapping.md)"
      rel_fail "$kind $name: the loss is not documented"
    elif [ -z "$found" ]; then
      different=$((different + 1))
      printf '  %-14s %-20s %s\n' "$name" DIFFERENT "no line of the program says /$lpattern/ for \"$t\""
      rel_fail "$kind $name: the loss is not reported by the program ($first)"
    else
      lossy_n=$((lossy_n + 1))
      printf '  %-14s %-20s %s\n' "$name" documented-lossy "${found:0:150}"
    fi
  done
  summary+=("$(printf '%-11s %3d columns: %3d equal, %3d documented-lossy, %3d DIFFERENT' "$kind" ${#names[@]} $equal $lossy_n $different)")
  total_equal=$((total_equal + equal)) total_lossy=$((total_lossy + lossy_n)) total_different=$((total_different + different))
done

echo
printf '%s\n' "${summary[@]}"
echo "types: $total columns x destinations: $total_equal equal, $total_lossy documented-lossy, $total_different DIFFERENT"
rel_summary types
