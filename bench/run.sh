#!/usr/bin/env bash
# Throughput and memory benchmark. Builds in Release, generates a 1 GiB
# router syslog once (cached in bench/data/), and prints medians of 5 runs
# of grep, an awk script and the program side by side, with peak memory,
# the same build held to one core, dd writing as many bytes as the LONG
# reports (the disk's floor for them), and what the JSON and CSV exports
# add to a LONG/BOTH run next to dd writing as many bytes; then the same
# log compressed with gzip -6 (also cached) against the pipeline
# gzip -dc | grep.
#
#   bash bench/run.sh            # full benchmark (1 GiB, 2 GiB memory check)
#   BENCH_SIZE_MB=100 bash bench/run.sh   # a quick smaller run
#   BENCH_SKIP_GZIP=1 bash bench/run.sh   # without the compressed log
#   BENCH_PLAIN_PAIRS=1 bash bench/run.sh  # only COMPACT/TEXT and LONG/BOTH
#                                          # (reports on tmpfs), each paired with grep
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"

build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOOM_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" loomtabulator >/dev/null
mkdir -p "$root/bench/data"
g++ -O2 -std=c++20 -o "$build/gen_syslog" "$root/bench/gen_syslog.cpp"
gcc -O2 -shared -fPIC -o "$build/slow_resolver.so" "$root/bench/slow_resolver.c"

size_mb=${BENCH_SIZE_MB:-1024}
log="$root/bench/data/syslog-${size_mb}m.log"
if [[ ! -s "$log" ]]; then
  echo "generating $log ..."
  "$build/gen_syslog" $((size_mb * 1024 * 1024)) > "$log.tmp"
  mv "$log.tmp" "$log"
fi
if [[ ${BENCH_PLAIN_PAIRS:-0} == 1 ]]; then
  python3 "$root/bench/bench.py" --binary "$build/loomtabulator" --log "$log" \
    --runs "${BENCH_RUNS:-5}" --plain-pairs-only
  exit 0
fi
log2="$root/bench/data/syslog-${size_mb}m-twice.log"
if [[ ${BENCH_SKIP_DOUBLE:-0} != 1 && ! -s "$log2" ]]; then
  # The same hosts and ports again: memory must not grow with the file.
  cat "$log" "$log" > "$log2.tmp"
  mv "$log2.tmp" "$log2"
fi

gz="$log.gz"
if [[ ${BENCH_SKIP_GZIP:-0} != 1 && ! -s "$gz" ]]; then
  echo "compressing $log ..."
  gzip -6 -c "$log" > "$gz.tmp"
  mv "$gz.tmp" "$gz"
fi

python3 "$root/bench/bench.py" --binary "$build/loomtabulator" --log "$log" \
  --log2 "$log2" --gz "$gz" --shim "$build/slow_resolver.so" --runs "${BENCH_RUNS:-5}"
# The history program over a year of stored runs.
if [[ ${BENCH_SKIP_HISTORY:-0} != 1 ]]; then
  echo
  echo "loomtabulator-history, --top 10 over a year of history:"
  bash "$root/bench/history_run.sh"
fi
