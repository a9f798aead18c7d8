#!/usr/bin/env bash
# The cost of the host detail on disk and the time of the host questions.
# Builds the bench tools in Release, writes a year of nightly runs of one
# router (2,000 local hosts, 200,000 remote addresses; history_year.cpp)
# twice, with the host detail and with the days' hosts left empty (what a
# store of schema 2 holds), and prints both files' sizes, their ratio, and
# the times of one host's year, a group's year and every group's year.
#
#   bench/history_disk.sh [DAYS]     (365 by default; the files go to
#                                     bench/data/, some 1.2 GB for a year)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
days=${1:-365}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOOM_BUILD_TESTS=OFF \
  -DLOOM_BUILD_BENCH=ON >/dev/null
ninja -C "$build" history_year_bench host_query_bench >/dev/null
mkdir -p "$root/bench/data"
with="$root/bench/data/hosts-$days.db"
without="$root/bench/data/no-hosts-$days.db"
rm -f "$with" "$without"
"$build/history_year_bench" "$without" --days "$days" --host-detail 0 | tail -1
"$build/history_year_bench" "$with" --days "$days" --host-detail 1 | tail -1
size() { stat -c %s "$1"; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
echo "without host detail: $(mib "$(size "$without")")"
echo "with host detail:    $(mib "$(size "$with")")"
awk -v a="$(size "$with")" -v b="$(size "$without")" \
  'BEGIN { printf "ratio: %.2f (at most 2)\n", a / b }'
last=$(date -u -d "2025-01-01 + $((days - 1)) days" +%F)
cat "$with" >/dev/null  # the page cache warm, as on a machine that reads it daily
"$build/host_query_bench" "$with" --from 2025-01-01 --to "$last"
