#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests and the benchmark: its own
# cluster in a new temporary directory, listening on a Unix socket in that
# directory only (no TCP), password login. Started as the postgres user
# when run as root (the server refuses to run as root).
#
#   scripts/pg-test-server.sh start POINTER   starts one; writes to POINTER
#       either "uri=postgresql://..." and "dir=..." lines, or one "skip=WHY"
#       line when the server binaries are missing (tests then skip, saying so)
#   scripts/pg-test-server.sh stop POINTER    stops it and removes its directory
#   scripts/pg-test-server.sh stop-server POINTER   stops the server at once
#   scripts/pg-test-server.sh start-server POINTER  starts the same cluster again
set -euo pipefail
cmd=${1:?start, stop, stop-server or start-server}
pointer=${2:?pointer file}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)

as_server() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

field() { sed -n "s/^$1=//p" "$pointer" 2>/dev/null | head -n 1; }

case $cmd in
  start)
    if [[ -z $bindir || ! -x $bindir/initdb ]]; then
      echo "skip=no PostgreSQL server binaries (Debian package postgresql) on this machine" > "$pointer"
      echo "pg-test-server: no server binaries; the server tests will skip" >&2
      exit 0
    fi
    dir=$(mktemp -d /tmp/loom-pg.XXXXXX)
    password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
    printf '%s\n' "$password" > "$dir/pwfile"
    if [[ $(id -u) -eq 0 ]]; then chown -R postgres: "$dir"; fi
    as_server "$bindir/initdb" -D "$dir/data" -U loom --pwfile="$dir/pwfile" \
      --auth=scram-sha-256 --locale=C -E UTF8 > "$dir/initdb.log" 2>&1
    cat >> "$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
max_connections = 40
CONF
    # A throwaway cluster need not survive a crash of the machine; a commit
    # still reaches the server's log before it returns (synchronous_commit
    # stays on), so a test that stops the server at once keeps what was
    # committed. The benchmark keeps normal durability (PG_TEST_DURABLE=1).
    if [[ ${PG_TEST_DURABLE:-0} != 1 ]]; then
      printf 'fsync = off\nfull_page_writes = off\n' >> "$dir/data/postgresql.conf"
    fi
    as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start > /dev/null
    PGPASSWORD=$password "$bindir/psql" -X -q -h "$dir" -U loom -d postgres \
      -c 'CREATE DATABASE loomtest' > /dev/null
    rm -f "$dir/pwfile"
    {
      echo "uri=postgresql://loom:$password@/loomtest?host=$dir"
      echo "dir=$dir"
      echo "bin=$bindir"
    } > "$pointer"
    chmod 600 "$pointer"
    ;;
  stop)
    dir=$(field dir)
    if [[ -n $dir && -d $dir ]]; then
      as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop > /dev/null 2>&1 || true
      rm -rf "$dir"
    fi
    rm -f "$pointer"
    ;;
  stop-server)
    dir=$(field dir)
    as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop > /dev/null
    ;;
  start-server)
    dir=$(field dir)
    as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start > /dev/null
    ;;
  *)
    echo "usage: $0 start|stop|stop-server|start-server POINTER" >&2
    exit 2
    ;;
esac
