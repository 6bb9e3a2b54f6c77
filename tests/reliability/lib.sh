# Shared helpers of the run-level reliability scripts (sourced, not run).
#
# rel_init NAME       a private work folder, data folder and settings folder for the
#                     program (XDG_DATA_HOME, XDG_CONFIG_HOME, TMPDIR), removed at exit
# rel_servers         the MariaDB source and PostgreSQL destination: those of the test
#                     environment (KELVANE_TEST_MYSQL, KELVANE_TEST_PG) unless
#                     KELVANE_REL_OWN_SERVERS=1 or they are unset, else a private pair
#                     started with scripts/services.sh and stopped at exit (or, with
#                     KELVANE_REL_SKIP_WITHOUT_SERVERS=1, a skip with exit code 77)
# rel_private_pg      a private PostgreSQL of its own (for the script that stops it)
# my / my_db DB / pg  SQL through the command-line clients (-N -B / -At output)
# rel_kelvane ARGS    runs the program; its terminal output goes to $REL_OUT and is
#                     appended to $REL_ALL_OUTPUT; answers its exit code
# rel_options LINES   writes the global options file of the private data folder
# rel_fail MESSAGE    records a failure (the script's exit code becomes 1)
#
# Names of database objects start with $REL_PREFIX (unique per script run).

REL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
REL_BUILD=${KELVANE_BUILD_DIR:-$REL_ROOT/build}
REL_PROGRAM=${KELVANE_BINARY:-$REL_BUILD/src/kelvane}
REL_DRIVER=${KELVANE_DAMAGE_DRIVER:-$REL_BUILD/tests/reliability/damage_driver}
REL_FAILURES=0
REL_CLEANUP=()

rel_at_exit() {
  local i
  for ((i = ${#REL_CLEANUP[@]} - 1; i >= 0; i--)); do
    eval "${REL_CLEANUP[$i]}" >/dev/null 2>&1 || true
  done
}
trap rel_at_exit EXIT

rel_fail() {
  echo "FAIL: $*"
  REL_FAILURES=$((REL_FAILURES + 1))
}

rel_note() {
  echo "  $*"
}

rel_init() {
  local name=$1
  [ -x "$REL_PROGRAM" ] || { echo "$name: no program at $REL_PROGRAM (build first)" >&2; exit 2; }
  [ -x "$REL_DRIVER" ] || { echo "$name: no damage driver at $REL_DRIVER (build first)" >&2; exit 2; }
  REL_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-$name-XXXXXX")
  chmod 755 "$REL_WORK"
  if [ -n "${KELVANE_REL_KEEP:-}" ]; then
    echo "$name: work folder $REL_WORK (kept)"
  else
    REL_CLEANUP+=("rm -rf '$REL_WORK'")
  fi
  export XDG_DATA_HOME=$REL_WORK/data
  export XDG_CONFIG_HOME=$REL_WORK/config
  export TMPDIR=$REL_WORK/tmp
  export QT_QPA_PLATFORM=offscreen
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$TMPDIR"
  REL_DATA=$XDG_DATA_HOME/Vantrel/Kelvane
  REL_EXPORT=$REL_DATA/Export
  mkdir -p "$REL_DATA"
  REL_ALL_OUTPUT=$REL_WORK/all-output.txt
  REL_OUT=$REL_WORK/last-output.txt
  : >"$REL_ALL_OUTPUT"
  REL_PREFIX=rel$$_$(( RANDOM % 10000 ))_
}

# url_part URL part: user, password, host, port, db
url_part() {
  local url=$1 rest userinfo hostport
  rest=${url#*://}
  userinfo=${rest%%@*}
  hostport=${rest#*@}
  hostport=${hostport%%/*}
  case "$2" in
    user) echo "${userinfo%%:*}" ;;
    password) [[ "$userinfo" == *:* ]] && echo "${userinfo#*:}" ;;
    host) echo "${hostport%%:*}" ;;
    port) echo "${hostport##*:}" ;;
    db) local db=${rest#*/}; echo "${db%%\?*}" ;;
  esac
}

rel_use_urls() {
  MY_USER=$(url_part "$1" user); MY_PW=$(url_part "$1" password)
  MY_HOST=$(url_part "$1" host); MY_PORT=$(url_part "$1" port); MY_DB=$(url_part "$1" db)
  PG_USER=$(url_part "$2" user); PG_PW=$(url_part "$2" password)
  PG_HOST=$(url_part "$2" host); PG_PORT=$(url_part "$2" port); PG_DB=$(url_part "$2" db)
  SOURCE_URL="mysql://$MY_USER@$MY_HOST:$MY_PORT/$MY_DB"
  DEST_URL="postgresql://$PG_USER@$PG_HOST:$PG_PORT/$PG_DB"
  printf '%s\n' "$MY_PW" >"$REL_WORK/pw-source"
  printf '%s\n' "$PG_PW" >"$REL_WORK/pw-dest"
  chmod 600 "$REL_WORK/pw-source" "$REL_WORK/pw-dest"
}

rel_start_services() {
  local state=$1 which=$2
  mkdir -p "$state"
  REL_CLEANUP+=("'$REL_ROOT/scripts/services.sh' stop '$state'")
  "$REL_ROOT/scripts/services.sh" start "$state" "$which" >/dev/null ||
    { echo "could not start the $which server(s)" >&2; exit 2; }
}

rel_servers() {
  if [ -z "${KELVANE_REL_OWN_SERVERS:-}" ] && [ -n "${KELVANE_TEST_MYSQL:-}" ] && [ -n "${KELVANE_TEST_PG:-}" ]; then
    rel_use_urls "$KELVANE_TEST_MYSQL" "$KELVANE_TEST_PG"
    return
  fi
  # Under ctest the servers come from the test environment; without them the check is
  # skipped with its reason (exit 77), as every integration test does.
  if [ -n "${KELVANE_REL_SKIP_WITHOUT_SERVERS:-}" ]; then
    echo "skipped: KELVANE_TEST_MYSQL and KELVANE_TEST_PG are not set (scripts/test.sh sets them)"
    exit 77
  fi
  local state=$REL_WORK/servers
  rel_start_services "$state" all
  # shellcheck disable=SC1090
  source <("$REL_ROOT/scripts/services.sh" env "$state")
  rel_use_urls "$KELVANE_TEST_MYSQL" "$KELVANE_TEST_PG"
}

# A PostgreSQL of this script alone; sets PG_* and DEST_URL, and REL_PG_STATE.
rel_private_pg() {
  REL_PG_STATE=$REL_WORK/private-pg
  rel_start_services "$REL_PG_STATE" pg
  local url
  url=$(sed -n "s/^export KELVANE_TEST_PG='\(.*\)'$/\1/p" "$REL_PG_STATE/pg/env")
  PG_USER=$(url_part "$url" user); PG_PW=$(url_part "$url" password)
  PG_HOST=$(url_part "$url" host); PG_PORT=$(url_part "$url" port); PG_DB=$(url_part "$url" db)
  DEST_URL="postgresql://$PG_USER@$PG_HOST:$PG_PORT/$PG_DB"
  printf '%s\n' "$PG_PW" >"$REL_WORK/pw-dest"
}

my_db() {
  local db=$1
  shift
  MYSQL_PWD=$MY_PW mariadb --no-defaults -h "$MY_HOST" -P "$MY_PORT" -u "$MY_USER" -N -B "$db" "$@"
}

my() {
  my_db "$MY_DB" "$@"
}

pg() {
  PGPASSWORD=$PG_PW psql -X -q -h "$PG_HOST" -p "$PG_PORT" -U "$PG_USER" -d "$PG_DB" -At -F $'\t' \
    -v ON_ERROR_STOP=1 "$@"
}

rel_options() {
  printf '%s\r\n' "$@" >"$REL_DATA/kelvane.goption"
}

rel_kelvane() {
  local code
  "$REL_PROGRAM" "$@" >"$REL_OUT" 2>&1 </dev/null
  code=$?
  { echo "\$ kelvane $*"; cat "$REL_OUT"; echo "[exit $code]"; } >>"$REL_ALL_OUTPUT"
  return $code
}

# The run folder named in the last output ("... the error store is in "<folder>/error" ...").
rel_error_folder() {
  sed -n 's/.*the error store is in "\([^"]*\)\/error".*/\1/p' "$REL_OUT" | tail -n 1
}

# Source rows as "id<TAB>v<TAB>n<TAB>d" sorted by id, from MySQL, PostgreSQL or SQLite.
rows_mysql() {
  my -e "SELECT id, COALESCE(v,'~'), COALESCE(n,'~'), COALESCE(DATE_FORMAT(d,'%Y-%m-%d %H:%i:%s'),'~') FROM \`$1\` ORDER BY id"
}
rows_mysql_db() {
  my_db "$1" -e "SELECT id, COALESCE(v,'~'), COALESCE(n,'~'), COALESCE(DATE_FORMAT(d,'%Y-%m-%d %H:%i:%s'),'~') FROM \`$2\` ORDER BY id"
}
rows_pg() {
  pg -c "SELECT id, COALESCE(v,'~'), COALESCE(n::text,'~'), COALESCE(to_char(d,'YYYY-MM-DD HH24:MI:SS'),'~') FROM \"$1\" ORDER BY id"
}
rows_sqlite() {
  sqlite3 -separator $'\t' "$1" "SELECT id, COALESCE(v,'~'), CASE WHEN n IS NULL THEN '~' ELSE printf('%.2f', n) END, COALESCE(strftime('%Y-%m-%d %H:%M:%S', d),'~') FROM \"$2\" ORDER BY id"
}

rel_summary() {
  local name=$1
  if [ "$REL_FAILURES" -eq 0 ]; then
    echo "$name: ok"
    return 0
  fi
  echo "$name: $REL_FAILURES failure(s)"
  return 1
}
