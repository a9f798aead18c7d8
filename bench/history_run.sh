#!/usr/bin/env bash
# Query benchmark of loomtabulator-history. Builds in Release, generates a
# history database once (cached in bench/data/: one router, the year 2025,
# 2,000 local hosts and 200,000 remote addresses, about 600 MB), and prints
# the medians of 5 runs of `--top 10` over a calendar year, a calendar
# month, a week and eleven months that start and end inside a month, with
# the CPU time beside the wall-clock time. Targets: a year under 1 s, a
# month under 0.2 s.
#   BENCH_BUILD=DIR   the build directory (default build-bench), configured
#                     and built here as Release
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOOM_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" loomtabulator-history >/dev/null
g++ -O2 -std=c++20 -I"$root/src" -o "$build/gen_history" "$root/bench/gen_history.cpp" -lsqlite3
mkdir -p "$root/bench/data"
db="$root/bench/data/history-2025.db"
if [[ ! -s "$db" ]]; then
  echo "generating $db ..."
  "$build/gen_history" "$db.tmp" 2>/dev/null
  mv "$db.tmp" "$db"
fi
cat "$db" >/dev/null  # warm page cache

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for period in "2025-01-01 2025-12-31" "2025-03-01 2025-03-31" "2025-06-16 2025-06-22" \
              "2025-02-10 2025-12-20"; do
  set -- $period
  walls=() cpus=()
  for _ in 1 2 3 4 5; do
    t=$( { /usr/bin/time -f "%e %U %S" "$build/loomtabulator-history" --database "$db" \
           --from "$1" --to "$2" --top 10 --format json >/dev/null; } 2>&1 )
    read -r wall user sys <<<"$t"
    walls+=("$wall")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')")
  done
  cpu=$(printf '%s\n' "${cpus[@]}" | median)
  printf '%s to %s: %s s wall, %s s CPU\n' "$1" "$2" \
    "$(printf '%s\n' "${walls[@]}" | median)" "$cpu"
  case "$1 $2" in
    "2025-01-01 2025-12-31") year_cpu=$cpu ;;
    "2025-02-10 2025-12-20") part_cpu=$cpu ;;
  esac
done
# Eleven months that start and end inside a month against the whole year:
# the year's sum less the rest of it (target <= 1.5).
awk -v p="$part_cpu" -v y="$year_cpu" \
  'BEGIN { if (y > 0) printf "10 February - 20 December / whole year, CPU: %.2f (target <= 1.5, before this round 3.2)\n", p / y }'
