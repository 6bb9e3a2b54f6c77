#!/usr/bin/env bash
# Secrets: a canary password (its own MariaDB user and PostgreSQL role) goes through a
# move (with recorded errors), a configuration saved with it, a move and an export from
# that configuration, an import of the dump with the configuration's passwords, failed
# connections (a closed port, a wrong database, a wrong password that contains the
# canary), the command file of the configuration, and the printers (--print-config,
# --print-dump, --print-errors). Afterwards the canary, as UTF-8 and as UTF-16LE, must
# appear in no log file, error store, working folder, dump entry (the inner
# configuration deciphered), command file, terminal output, settings file or temporary
# file. The configuration file the user saved is the one place that holds it (ciphered):
# reading it back must show the canary, which proves the scan would see it.
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
rel_init secrets
rel_servers
rel_options UppercaseFieldName=False QuoteFieldName=True DropDestTable=False

canary="Cnry$(head -c 9 /dev/urandom | od -An -tx1 | tr -d ' \n')Pw"
user=${REL_PREFIX}canary
t=${REL_PREFIX}sec
mkdir -p "$REL_WORK/user"
printf '%s\n' "$canary" >"$REL_WORK/user/pw"
printf '%sx\n' "$canary" >"$REL_WORK/user/pw-wrong"

REL_CLEANUP+=("my -e \"DROP USER IF EXISTS '$user'@'127.0.0.1', '$user'@'localhost'\""
              "my -e 'DROP TABLE IF EXISTS \`$t\`'"
              "pg -c 'DROP TABLE IF EXISTS \"$t\"'"
              "pg -c 'DROP OWNED BY \"$user\"; DROP ROLE IF EXISTS \"$user\"'")
my -e "CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$canary'; CREATE USER '$user'@'localhost' IDENTIFIED BY '$canary';
  GRANT ALL ON \`$MY_DB\`.* TO '$user'@'127.0.0.1'; GRANT ALL ON \`$MY_DB\`.* TO '$user'@'localhost';
  CREATE TABLE \`$t\` (id INT PRIMARY KEY, v VARCHAR(40), n DECIMAL(12,2), d DATETIME);
  INSERT INTO \`$t\` SELECT seq, IF(seq % 50 = 7, CONCAT('bad', seq), CONCAT('ok', seq)), seq, NULL FROM seq_1_to_400;"
pg -c "CREATE ROLE \"$user\" LOGIN PASSWORD '$canary'; GRANT CREATE, USAGE ON SCHEMA public TO \"$user\";
  CREATE TABLE \"$t\" (id INT PRIMARY KEY, v VARCHAR(40) CHECK (v NOT LIKE 'bad%'), n NUMERIC(12,2), d TIMESTAMP);
  GRANT ALL ON \"$t\" TO \"$user\";"

src="mysql://$user@$MY_HOST:$MY_PORT/$MY_DB"
dst="postgresql://$user@$PG_HOST:$PG_PORT/$PG_DB"
config=$REL_WORK/user/migration.VTcfg
dump=$REL_WORK/user/export.VTdump
pw=$REL_WORK/user/pw
expect() {
  local want=$1 what=$2
  shift 2
  rel_kelvane "$@"
  local code=$?
  case " $want " in *" $code "*) ;; *) rel_fail "$what: exit code $code, expected $want"; tail -n 3 "$REL_OUT" | sed 's/^/    /' ;; esac
}

expect 1 "move with password files" --headless /run /operation:move --source "$src" --password-file-source "$pw" \
  --dest "$dst" --password-file-dest "$pw" --tables "$t" --save-config "$config"
[ -f "$config" ] || rel_fail "the configuration was not saved"
pg -c "TRUNCATE \"$t\""
expect 1 "move from the configuration" --headless /run /operation:move "/config:$config"
expect 0 "export from the configuration" --headless /run /operation:export "/config:$config" "/dumpfile:$dump"
expect 1 "import with the configuration's passwords" --headless /run /operation:import "/dumpfile:$dump" "/config:$config"
closed_port=$(( 20000 + RANDOM % 20000 ))
expect "1 2" "a destination on a closed port" --headless /run /operation:move --source "$src" --password-file-source "$pw" \
  --dest "postgresql://$user@127.0.0.1:$closed_port/$PG_DB" --password-file-dest "$pw" --tables "$t"
expect "1 2" "a destination database that does not exist" --headless /run /operation:move --source "$src" \
  --password-file-source "$pw" --dest "postgresql://$user@$PG_HOST:$PG_PORT/no_such_db_$$" --password-file-dest "$pw" --tables "$t"
expect "1 2" "a wrong source password" --headless /run /operation:move --source "$src" --password-file-source "$REL_WORK/user/pw-wrong" \
  --dest "$dst" --password-file-dest "$pw" --tables "$t"
expect "1 2" "a wrong destination password" --headless /run /operation:move --source "$src" --password-file-source "$pw" \
  --dest "$dst" --password-file-dest "$REL_WORK/user/pw-wrong" --tables "$t"
expect 0 "--print-config" --print-config "$config"
expect 0 "--print-dump" --print-dump "$dump"
for folder in "$REL_EXPORT"/*@*; do
  [ -f "$folder/error/error.errinfo" ] && expect 0 "--print-errors" --print-errors "$folder"
done
"$REL_DRIVER" command-file "$REL_WORK/user/Vantrel1.sh" "$config" "$REL_PROGRAM" ||
  rel_fail "the command file could not be written"

# The positive control: the saved configuration holds the canary.
"$REL_DRIVER" config-text "$config" >"$REL_WORK/config-text.txt" 2>&1
grep -qF "$canary" "$REL_WORK/config-text.txt" || rel_fail "the saved configuration does not hold the canary (the check would be blind)"

# What is scanned: the dump's entries unpacked, its inner configuration deciphered.
scan=$REL_WORK/scan
mkdir -p "$scan/dump"
if [ -f "$dump" ]; then
  (cd "$scan/dump" && unzip -qo "$dump") || rel_fail "the dump cannot be unpacked"
  inner=$(find "$scan/dump" -iname '*innerConfig.ccg' | head -n 1)
  if [ -n "$inner" ]; then
    "$REL_DRIVER" config-text "$inner" >"$scan/inner-config.txt" 2>&1 || rel_fail "the inner configuration does not read"
  else
    rel_fail "the dump holds no inner configuration"
  fi
else
  rel_fail "the export wrote no dump"
fi
cp "$REL_ALL_OUTPUT" "$scan/terminal-output.txt"
utf16=$(printf '%s' "$canary" | iconv -f ASCII -t UTF-16LE | od -An -tx1 | tr -d ' \n' | sed 's/../\\x&/g')
found=0
scanned=0
while IFS= read -r -d '' file; do
  case "$file" in
    "$REL_WORK/user/pw"|"$REL_WORK/user/pw-wrong"|"$config"|"$REL_WORK/config-text.txt"|"$REL_WORK/servers/"*|"$REL_WORK/all-output.txt"|"$REL_WORK/last-output.txt") continue ;;
  esac
  scanned=$((scanned + 1))
  if grep -qaF "$canary" "$file" || LC_ALL=C grep -qaP "$utf16" "$file"; then
    rel_fail "the password appears in ${file#"$REL_WORK"/}"
    grep -aoF "$canary" "$file" >/dev/null && grep -aF "$canary" "$file" | head -n 2 | cut -c1-200 | sed 's/^/    /'
    found=$((found + 1))
  fi
done < <(find "$REL_WORK" -type f -print0)
[ "$scanned" -gt 10 ] || rel_fail "only $scanned files were scanned"
echo "secrets: $scanned files scanned (logs, error stores, working folders, dump entries, command file, settings, temporary files, terminal output); the canary found in $found"
rel_summary secrets
