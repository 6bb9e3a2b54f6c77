#!/usr/bin/env bash
# Private MariaDB and PostgreSQL servers for the tests and the demo.
#
#   services.sh start STATE_DIR [mysql|pg|all]   start servers on free loopback ports
#   services.sh env STATE_DIR                    print export lines (KELVANE_TEST_MYSQL, ...)
#   services.sh stop STATE_DIR                   stop exactly the servers started there
#
# Data folders, sockets, logs and the random passwords live under STATE_DIR. Only the
# processes whose PIDs were recorded there are ever stopped.
set -euo pipefail

cmd=${1:-}
state=${2:-}
which_servers=${3:-all}
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start|env|stop STATE_DIR [mysql|pg|all]" >&2; exit 2; }

free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$(( 20000 + RANDOM % 30000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "services: no free port found" >&2
  return 1
}

random_password() {
  head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n'
}

as_postgres() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

pg_bin() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$d" ] || { echo "services: PostgreSQL server binaries not found" >&2; return 1; }
  echo "$d"
}

start_mysql() {
  local dir="$state/mysql" port pw
  # A state folder used before starts from a fresh server.
  stop_mysql
  rm -rf "$dir/data"
  mkdir -p "$dir/data" "$dir/run"
  port=$(free_port)
  pw=$(random_password)
  mariadb-install-db --no-defaults --datadir="$dir/data" --user="$(id -un)" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/run/mysql.sock" \
    --port="$port" --bind-address=127.0.0.1 --user="$(id -un)" \
    --pid-file="$dir/run/mysqld.pid" --log-error="$dir/error.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
    --max-allowed-packet=256M >/dev/null 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/pid"
  # A loaded machine can take a while to bring InnoDB up: wait up to two minutes, and
  # say why when the server died instead.
  local ready=0
  for _ in $(seq 1 600); do
    if mariadb --no-defaults --socket="$dir/run/mysql.sock" -uroot -e 'select 1' >/dev/null 2>&1; then
      ready=1
      break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    sleep 0.2
  done
  if [ "$ready" -ne 1 ]; then
    echo "services: MariaDB did not start; the end of its log ($dir/error.log):" >&2
    tail -n 20 "$dir/error.log" >&2 2>/dev/null || true
    return 1
  fi
  mariadb --no-defaults --socket="$dir/run/mysql.sock" -uroot <<SQL
CREATE USER IF NOT EXISTS 'kelvane'@'127.0.0.1';
CREATE USER IF NOT EXISTS 'kelvane'@'localhost';
ALTER USER 'kelvane'@'127.0.0.1' IDENTIFIED BY '$pw';
ALTER USER 'kelvane'@'localhost' IDENTIFIED BY '$pw';
GRANT ALL PRIVILEGES ON *.* TO 'kelvane'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'kelvane'@'localhost' WITH GRANT OPTION;
CREATE DATABASE IF NOT EXISTS kelvane_test CHARACTER SET utf8mb4;
SQL
  echo "export KELVANE_TEST_MYSQL='mysql://kelvane:$pw@127.0.0.1:$port/kelvane_test'" >"$dir/env"
  echo "export KELVANE_TEST_MYSQL_SOCKET='$dir/run/mysql.sock'" >>"$dir/env"
  echo "services: MariaDB on 127.0.0.1:$port"
}

start_pg() {
  local dir="$state/pg" port pw bin
  bin=$(pg_bin)
  stop_pg
  rm -rf "$dir/data"
  mkdir -p "$dir/run"
  chmod 755 "$state" "$dir"
  port=$(free_port)
  pw=$(random_password)
  printf '%s\n' "$pw" >"$dir/pwfile"
  if [ "$(id -u)" -eq 0 ]; then chown -R postgres "$dir"; fi
  as_postgres "$bin/initdb" -D "$dir/data" -U kelvane --pwfile="$dir/pwfile" \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  rm -f "$dir/pwfile"
  as_postgres "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-p $port -k $dir/run -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" \
    start >/dev/null
  as_postgres "$bin/createdb" -h "$dir/run" -p "$port" -U kelvane kelvane_test
  echo "export KELVANE_TEST_PG='postgresql://kelvane:$pw@127.0.0.1:$port/kelvane_test'" >"$dir/env"
  echo "services: PostgreSQL on 127.0.0.1:$port"
}

stop_mysql() {
  local dir="$state/mysql"
  [ -f "$dir/pid" ] || return 0
  local pid
  pid=$(cat "$dir/pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/pid"
}

stop_pg() {
  local dir="$state/pg"
  [ -d "$dir/data" ] || return 0
  as_postgres "$(pg_bin)/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
}

case "$cmd" in
  start)
    mkdir -p "$state"
    case "$which_servers" in
      mysql) start_mysql ;;
      pg) start_pg ;;
      all) start_mysql; start_pg ;;
      *) echo "services: unknown server set $which_servers" >&2; exit 2 ;;
    esac
    ;;
  env)
    cat "$state"/mysql/env "$state"/pg/env 2>/dev/null || true
    ;;
  stop)
    stop_mysql
    stop_pg
    ;;
  *)
    echo "usage: $0 start|env|stop STATE_DIR [mysql|pg|all]" >&2
    exit 2
    ;;
esac
