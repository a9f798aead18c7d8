#!/usr/bin/env bash
# The history on a PostgreSQL server against the SQLite file (see
# bench/server_history.py): starts a throwaway server of its own with the
# server's normal durability, runs the benchmark and stops the server.
#   bash bench/server_history.sh       (BENCH_SIZE_MB, BENCH_RUNS as bench/run.sh)
#   BENCH_BUILD=DIR     the build directory (default build-bench), configured
#                       and built here as Release
#   BENCH_SKIP_YEAR=1   the writing runs only (no year of 20 routers)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOOM_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" loomtabulator loomtabulator-history >/dev/null
size_mb=${BENCH_SIZE_MB:-1024}
log="$root/bench/data/syslog-${size_mb}m.log"
db="$root/bench/data/history-2025.db"
[[ -s $log ]] || { echo "run bash bench/run.sh first: it generates $log" >&2; exit 1; }
if [[ ${BENCH_SKIP_YEAR:-0} != 1 && ! -s $db ]]; then
  bash "$root/bench/history_run.sh" >/dev/null
fi

pointer=$(mktemp)
trap 'bash "$root/scripts/pg-test-server.sh" stop "$pointer"' EXIT
PG_TEST_DURABLE=1 bash "$root/scripts/pg-test-server.sh" start "$pointer"
if grep -q '^skip=' "$pointer"; then sed -n 's/^skip=//p' "$pointer"; exit 0; fi
uri=$(sed -n 's/^uri=//p' "$pointer")
dir=$(sed -n 's/^dir=//p' "$pointer")
bin=$(sed -n 's/^bin=//p' "$pointer")
password=${uri#postgresql://loom:}
password=${password%%@*}
python3 "$root/bench/server_history.py" --binary "$build/loomtabulator" \
  --history "$build/loomtabulator-history" --log "$log" --sqlite-db "$db" --uri "$uri" \
  --socket "$dir" --password "$password" --psql "$bin/psql" --runs "${BENCH_RUNS:-3}"
