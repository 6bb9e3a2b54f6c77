#!/usr/bin/env bash
# The main job: installs what is missing, builds Kelvane, starts a private MariaDB with
# the sample shop database kelvane_demo (scripts/demo-data.sql), migrates it without any
# window into an SQLite file in Kelvane's data folder, and prints the summary: rows per
# table on both sides, the log file, the error store and the SQLite file. The server it
# started is stopped at the end, also on failure.
#
#   scripts/demo.sh                                       MariaDB -> SQLite file
#   scripts/demo.sh --dest URL [--dest-password-file F]   MariaDB -> the server at URL
#
# URL is one of postgresql://USER@HOST:PORT/DB, mysql://USER@HOST:PORT/DB,
# oracle://USER@//HOST:PORT/SERVICE or sqlite:PATH; without a password file Kelvane asks
# for the destination's password on the terminal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}

dest_url=""
dest_password_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dest) dest_url=${2:?--dest needs a URL}; shift 2 ;;
    --dest-password-file) dest_password_file=${2:?--dest-password-file needs a file}; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
kelvane="$build/src/kelvane"

state=$(mktemp -d)
cleanup() {
  "$root/scripts/services.sh" stop "$state" >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap cleanup EXIT

echo "== Starting a private MariaDB"
"$root/scripts/services.sh" start "$state" mysql
# shellcheck disable=SC1090
source <("$root/scripts/services.sh" env "$state")
socket=$KELVANE_TEST_MYSQL_SOCKET
# mysql://kelvane:PASSWORD@127.0.0.1:PORT/kelvane_test
source_password=$(printf '%s' "$KELVANE_TEST_MYSQL" | sed -E 's#^mysql://[^:]+:([^@]+)@.*#\1#')
source_port=$(printf '%s' "$KELVANE_TEST_MYSQL" | sed -E 's#^.*:([0-9]+)/[^/]*$#\1#')
sql() { mariadb --no-defaults --socket="$socket" -uroot --batch --skip-column-names "$@"; }

echo "== Creating the sample database kelvane_demo"
sql <"$root/scripts/demo-data.sql"
tables=(audit_log customers order_items orders products)

data_folder=$("$kelvane" --data-folder)
data_folder=${data_folder%/}
demo_folder="$data_folder/demo"
mkdir -p "$demo_folder"
config="$demo_folder/kelvane_demo.VTcfg"
password_file="$state/source.pw"
(umask 077 && printf '%s\n' "$source_password" >"$password_file")

dest_args=()
sqlite_file=""
if [ -z "$dest_url" ]; then
  sqlite_file="$demo_folder/kelvane_demo.sqlite"
  rm -f "$sqlite_file"
  # The destination keeps log messages unique: the three repeated messages of the
  # source's audit_log are rejected and land in the error store.
  sqlite3 "$sqlite_file" 'CREATE TABLE "AUDIT_LOG" ("HAPPENED" DATETIME, "ACTOR" VARCHAR(40), "MESSAGE" VARCHAR(200) UNIQUE);'
  dest_args=(--dest "sqlite:$sqlite_file")
else
  dest_args=(--dest "$dest_url")
  if [ -n "$dest_password_file" ]; then
    dest_args+=(--password-file-dest "$dest_password_file")
  fi
fi

echo "== Migrating kelvane_demo with kelvane --headless"
set +e
"$kelvane" --headless /run /operation:move \
  --source "mysql://kelvane@127.0.0.1:$source_port/kelvane_demo" "${dest_args[@]}" \
  --password-file-source "$password_file" --save-config "$config" | tee "$state/run.out"
code=${PIPESTATUS[0]}
set -e
if [ "$code" -eq 2 ]; then
  echo "demo: the migration could not start (exit code 2)" >&2
  exit 2
fi

log_file=$(sed -n 's/^ The log file has been saved to "\(.*\)"$/\1/p' "$state/run.out" | tail -n 1)
error_folder=$(sed -n 's/.*the error store is in "\([^"]*\)".*/\1/p' "$state/run.out" | tail -n 1)

echo
echo "== Summary"
printf '  %-14s %10s %10s\n' "table" "source" "copied"
for t in "${tables[@]}"; do
  source_rows=$(sql -e "select count(*) from kelvane_demo.$t")
  if [ -n "$sqlite_file" ]; then
    upper=$(printf '%s' "$t" | tr '[:lower:]' '[:upper:]')
    dest_rows=$(sqlite3 "$sqlite_file" "select count(*) from \"$upper\"" 2>/dev/null || echo "-")
  else
    dest_rows="(see log)"
  fi
  printf '  %-14s %10s %10s\n' "$t" "$source_rows" "$dest_rows"
done
echo "  exit code:     $code ($([ "$code" -eq 0 ] && echo "no error" || echo "errors recorded"))"
echo "  configuration: $config"
[ -n "$log_file" ] && echo "  log file:      $log_file"
[ -n "$error_folder" ] && echo "  error store:   $error_folder"
[ -n "$sqlite_file" ] && echo "  SQLite file:   $sqlite_file"
if [ -n "$log_file" ] && grep -q '\[Warning\]' "$log_file"; then
  echo
  echo "== Warnings of the log"
  grep '\[Warning\]' "$log_file" | sed 's/^/  /'
fi
if [ -n "$error_folder" ]; then
  echo
  echo "== The first entries of the error store (kelvane --print-errors)"
  "$kelvane" --print-errors "$error_folder" | head -n 22
fi
if [ -n "$sqlite_file" ]; then
  echo
  echo "== A few migrated rows (sqlite3)"
  sqlite3 -header -column "$sqlite_file" \
    'select "ID", "NAME", "CITY", "CREDIT", "CREATED" from "CUSTOMERS" order by "ID" limit 5'
fi
echo
echo "demo: done; the MariaDB server started for the demo is stopped now."
