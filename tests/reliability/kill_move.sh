#!/usr/bin/env bash
# kill -9 of a headless move at a random moment. The source table (ids 1..N, read in
# key order) has rows the destination rejects (a CHECK constraint): one in ten of the
# first 6000 and one in 211 after, so the run writes an error store whose first list
# files (300 entries each) are complete early in the run. After each kill:
#   the destination holds a prefix of the source's rows, committed at a batch boundary
#   (the rows handed to the writer up to the last commit are a multiple of 300, or all):
#   exactly the accepted source rows up to that point, with the source's values;
#   the run's error store, when its index exists, opens and lists only rejected rows;
#   a rerun with "DropDestTable" (the destination table dropped and created again) ends
#   with exit code 0 and the destination equal to the source: same count, same checksum.
#
#   kill_move.sh [--trials N] [--rows N] [--seed S]    (default 20 trials of 60000 rows)
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
trials=20
rows=60000
seed=$$
while [ $# -gt 0 ]; do
  case "$1" in
    --trials) trials=$2; shift ;;
    --rows) rows=$2; shift ;;
    --seed) seed=$2; shift ;;
    *) echo "kill_move: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
RANDOM=$seed

rel_init kill-move
rel_servers
t=${REL_PREFIX}big
REL_CLEANUP+=("my -e 'DROP TABLE IF EXISTS \`$t\`'" "pg -c 'DROP TABLE IF EXISTS \"$t\"'")
my -e "CREATE TABLE \`$t\` (id INT PRIMARY KEY, v VARCHAR(40), n DECIMAL(12,2), d DATETIME) ENGINE=InnoDB;
  INSERT INTO \`$t\` SELECT seq, IF(seq % 211 = 17 OR (seq <= 6000 AND seq % 10 = 3), CONCAT('bad', seq), CONCAT('value ', seq)), seq / 8,
    TIMESTAMPADD(SECOND, seq * 37, '2010-01-01') FROM seq_1_to_$rows;"
rows_mysql "$t" >"$REL_WORK/source.txt"
source_sum=$(md5sum <"$REL_WORK/source.txt" | cut -d' ' -f1)
awk -F'\t' '$2 !~ /^bad/' "$REL_WORK/source.txt" >"$REL_WORK/accepted.txt"
awk -F'\t' '$2 ~ /^bad/ { print $1 }' "$REL_WORK/source.txt" | sort >"$REL_WORK/bad-ids.txt"

move=("$REL_PROGRAM" --headless /run /operation:move --source "$SOURCE_URL"
  --password-file-source "$REL_WORK/pw-source" --dest "$DEST_URL"
  --password-file-dest "$REL_WORK/pw-dest" --tables "$t")

fresh_destination() {
  rel_options UppercaseFieldName=False QuoteFieldName=True DropDestTable=False ClearDestTable=False
  pg -c "DROP TABLE IF EXISTS \"$t\"" 2>/dev/null
  pg -c "CREATE TABLE \"$t\" (id INT PRIMARY KEY, v VARCHAR(40) CHECK (v NOT LIKE 'bad%'), n NUMERIC(12,2), d TIMESTAMP)"
  rm -rf "$REL_EXPORT"
}

# How long a whole run takes: the kills fall anywhere in it.
fresh_destination
start=$(date +%s%N)
"${move[@]}" >"$REL_WORK/calibration.txt" 2>&1 </dev/null
duration_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$duration_ms" -gt 100 ] || duration_ms=100
echo "kill_move: a whole run takes ${duration_ms} ms"

kills=0
for ((trial = 1; trial <= trials; trial++)); do
  fresh_destination
  delay_ms=$((50 + (RANDOM * 32768 + RANDOM) % duration_ms))
  # exec: the process killed is the program itself, not a shell around it.
  (exec "${move[@]}" >"$REL_WORK/killed-run.txt" 2>&1 </dev/null) &
  pid=$!
  sleep "$(awk -v m="$delay_ms" 'BEGIN { printf "%.3f", m / 1000 }')"
  name=$(cat "/proc/$pid/comm" 2>/dev/null)
  if [ -n "$name" ] && [ "$name" != "$(basename "$REL_PROGRAM" | cut -c1-15)" ]; then
    rel_fail "trial $trial: the process to kill is \"$name\", not the program"
  fi
  if kill -9 "$pid" 2>/dev/null; then
    kills=$((kills + 1))
    how="killed after ${delay_ms} ms"
  else
    how="ended before the kill at ${delay_ms} ms"
  fi
  wait "$pid" 2>/dev/null

  # The destination: accepted rows 1..m, nothing after, values as in the source.
  rows_pg "$t" >"$REL_WORK/dest.txt"
  count=$(wc -l <"$REL_WORK/dest.txt")
  last=$(tail -n 1 "$REL_WORK/dest.txt" | cut -f1)
  last=${last:-0}
  awk -F'\t' -v m="$last" '$1 <= m' "$REL_WORK/accepted.txt" >"$REL_WORK/prefix.txt"
  if ! cmp -s "$REL_WORK/prefix.txt" "$REL_WORK/dest.txt"; then
    rel_fail "trial $trial ($how): the destination is no prefix of the accepted source rows ($count rows, last id $last)"
  fi
  # Rows handed to the writer at the last commit: m, or up to the rejected rows after m.
  next_accepted=$(awk -F'\t' -v m="$last" '$1 > m { print $1; exit }' "$REL_WORK/accepted.txt")
  next_accepted=${next_accepted:-$((rows + 1))}
  boundary=
  for ((h = last; h < next_accepted && h <= rows; h++)); do
    if [ $((h % 300)) -eq 0 ] || [ "$h" -eq "$rows" ]; then boundary=$h; break; fi
  done
  [ -n "$boundary" ] || rel_fail "trial $trial ($how): $last rows handed at the last commit is no batch boundary"

  # The error store of the killed run.
  folder=$(ls -dt "$REL_EXPORT"/*@* 2>/dev/null | head -n 1)
  store="none"
  if [ -n "$folder" ] && [ -f "$folder/error/error.errinfo" ]; then
    if "$REL_DRIVER" error-rows "$folder" >"$REL_WORK/errors.txt" 2>"$REL_WORK/errors.err"; then
      cut -f3 "$REL_WORK/errors.txt" | sort >"$REL_WORK/error-ids.txt"
      entries=$(wc -l <"$REL_WORK/error-ids.txt")
      store="$entries entries"
      [ -z "$(comm -23 "$REL_WORK/error-ids.txt" "$REL_WORK/bad-ids.txt")" ] ||
        rel_fail "trial $trial ($how): the error store lists rows the destination did not reject"
      "$REL_PROGRAM" --print-errors "$folder" >/dev/null 2>&1 || rel_fail "trial $trial ($how): --print-errors cannot open the error store"
    else
      rel_fail "trial $trial ($how): the error store does not open: $(cat "$REL_WORK/errors.err")"
    fi
  elif [ -n "$folder" ] && ls "$folder/error/"*.errlist >/dev/null 2>&1; then
    rel_fail "trial $trial ($how): complete list files without an index in $folder/error"
  fi

  # The rerun with the destination table dropped first.
  rel_options UppercaseFieldName=False QuoteFieldName=True DropDestTable=True ClearDestTable=False
  "${move[@]}" >"$REL_WORK/rerun.txt" 2>&1 </dev/null
  code=$?
  rows_pg "$t" >"$REL_WORK/dest.txt"
  rerun_sum=$(md5sum <"$REL_WORK/dest.txt" | cut -d' ' -f1)
  if [ $code -ne 0 ] || [ "$rerun_sum" != "$source_sum" ]; then
    rel_fail "trial $trial ($how): the rerun ended with exit $code and $(wc -l <"$REL_WORK/dest.txt") of $rows rows (checksum ${rerun_sum:0:8} vs ${source_sum:0:8})"
    tail -n 3 "$REL_WORK/rerun.txt" | sed 's/^/    /'
  fi
  echo "trial $trial: $how; destination $count rows (last id $last, commit at $boundary); error store $store; rerun exit $code"
done
echo "kill_move: $trials trials, $kills killed mid-run, $rows rows each"
rel_summary kill_move
