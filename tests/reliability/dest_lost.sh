#!/usr/bin/env bash
# The destination server stops in the middle of a headless move (a private PostgreSQL
# stopped with "immediate" shutdown, and a private MariaDB killed). The move copies a
# large table first and a small one after it. Criteria:
#   the run ends within 60 s of the stop, with exit code 1;
#   its error store holds an error filed under the large table's name, and only a few
#   (a lost connection is one error, not one per remaining row);
#   the run ends there: the second table is not started;
#   (PostgreSQL, started again) the destination holds a prefix of the source rows
#   committed at a batch boundary.
#
#   dest_lost.sh [--kinds "postgresql mysql"] [--rows N]
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
kinds="postgresql mysql"
rows=300000
while [ $# -gt 0 ]; do
  case "$1" in
    --kinds) kinds=$2; shift ;;
    --rows) rows=$2; shift ;;
    *) echo "dest_lost: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

rel_init dest-lost
rel_servers
rel_options UppercaseFieldName=False QuoteFieldName=True DropDestTable=True
big=${REL_PREFIX}big
small=${REL_PREFIX}small
REL_CLEANUP+=("my -e 'DROP TABLE IF EXISTS \`$big\`, \`$small\`'")
my -e "CREATE TABLE \`$big\` (id INT PRIMARY KEY, v VARCHAR(40), n DECIMAL(12,2), d DATETIME) ENGINE=InnoDB;
  INSERT INTO \`$big\` SELECT seq, CONCAT('value ', seq), seq / 8, TIMESTAMPADD(SECOND, seq, '2015-06-30 23:59:59') FROM seq_1_to_$rows;
  CREATE TABLE \`$small\` (id INT PRIMARY KEY, v VARCHAR(40), n DECIMAL(12,2), d DATETIME);
  INSERT INTO \`$small\` VALUES (1, 'one', 1, NULL);"

as_postgres() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)

for kind in $kinds; do
  case $kind in
    postgresql)
      rel_private_pg
      dest=(--dest "$DEST_URL" --password-file-dest "$REL_WORK/pw-dest")
      count_dest() { pg -c "SELECT count(*) FROM \"$big\"" 2>/dev/null; }
      stop_dest() { as_postgres "$pg_bin/pg_ctl" -D "$REL_PG_STATE/pg/data" -m immediate -w stop >/dev/null 2>&1; } ;;
    mysql)
      state=$REL_WORK/private-mysql
      rel_start_services "$state" mysql
      url=$(sed -n "s/^export KELVANE_TEST_MYSQL='\(.*\)'$/\1/p" "$state/mysql/env")
      d_user=$(url_part "$url" user) d_pw=$(url_part "$url" password) d_port=$(url_part "$url" port) d_db=$(url_part "$url" db)
      printf '%s\n' "$d_pw" >"$REL_WORK/pw-dest-mysql"
      dest=(--dest "mysql://$d_user@127.0.0.1:$d_port/$d_db" --password-file-dest "$REL_WORK/pw-dest-mysql")
      count_dest() { MYSQL_PWD=$d_pw mariadb --no-defaults -h 127.0.0.1 -P "$d_port" -u "$d_user" -N -B "$d_db" -e "SELECT count(*) FROM \`$big\`" 2>/dev/null; }
      stop_dest() { kill -9 "$(cat "$state/mysql/pid")"; } ;;
  esac
  rm -rf "$REL_EXPORT"
  (exec "$REL_PROGRAM" --headless /run /operation:move --source "$SOURCE_URL" \
     --password-file-source "$REL_WORK/pw-source" "${dest[@]}" --tables "$big,$small" \
     >"$REL_WORK/run-$kind.txt" 2>&1 </dev/null) &
  pid=$!
  # Stop the server once rows are arriving.
  for _ in $(seq 1 300); do
    n=$(count_dest)
    [ "${n:-0}" -gt 1000 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! kill -0 "$pid" 2>/dev/null; then
    rel_fail "$kind: the run ended before the server could be stopped (use more --rows)"
    continue
  fi
  stopped=$(date +%s%N)
  stop_dest
  ended=
  for _ in $(seq 1 700); do
    kill -0 "$pid" 2>/dev/null || { ended=$(date +%s%N); break; }
    sleep 0.1
  done
  if [ -z "$ended" ]; then
    rel_fail "$kind: the run did not end within 70 s of the server's stop"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    continue
  fi
  wait "$pid"
  code=$?
  seconds=$(awk -v a="$stopped" -v b="$ended" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
  awk -v s="$seconds" 'BEGIN { exit !(s <= 60) }' || rel_fail "$kind: the run took $seconds s after the stop"
  [ $code -eq 1 ] || rel_fail "$kind: exit code $code, expected 1"
  cp "$REL_WORK/run-$kind.txt" "$REL_OUT"
  folder=$(rel_error_folder)
  entries=0
  if [ -z "$folder" ]; then
    rel_fail "$kind: the run names no error store"
  elif "$REL_DRIVER" error-rows "$folder" >"$REL_WORK/errors-$kind.txt" 2>&1; then
    entries=$(wc -l <"$REL_WORK/errors-$kind.txt")
    grep -q -P "^\\Q$big\\E\\t" "$REL_WORK/errors-$kind.txt" || rel_fail "$kind: no error is filed under the table \"$big\""
    [ "$entries" -le 5 ] || rel_fail "$kind: $entries errors recorded for one lost connection"
    grep -q -P "^\\Q$small\\E\\t" "$REL_WORK/errors-$kind.txt" && rel_fail "$kind: the run went on to the next table"
  else
    rel_fail "$kind: the error store does not open: $(head -n 2 "$REL_WORK/errors-$kind.txt")"
  fi
  grep -qF "Starting copy table \"$small\"" "$REL_WORK/run-$kind.txt" && rel_fail "$kind: the run started the next table"
  first_error=$(head -n 1 "$REL_WORK/errors-$kind.txt" | cut -f1,2,4,5 | cut -c1-160)
  extra=
  if [ "$kind" = postgresql ]; then
    # Started again: what was committed is a prefix, at a batch boundary.
    as_postgres "$pg_bin/pg_ctl" -D "$REL_PG_STATE/pg/data" -l "$REL_PG_STATE/pg/server.log" -w -t 60 \
      -o "-p $PG_PORT -k $REL_PG_STATE/pg/run -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
    rows_pg "$big" >"$REL_WORK/dest.txt"
    have=$(wc -l <"$REL_WORK/dest.txt")
    rows_mysql "$big" | head -n "$have" | cmp -s - "$REL_WORK/dest.txt" ||
      rel_fail "$kind: the destination is no prefix of the source ($have rows)"
    [ $((have % 300)) -eq 0 ] || rel_fail "$kind: $have rows committed, not at a batch boundary"
    extra="; $have rows committed"
  fi
  echo "$kind: stopped at about $n rows; the run ended $seconds s later with exit $code; $entries error(s): $first_error$extra"
done
rel_summary dest_lost
