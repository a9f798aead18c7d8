#!/usr/bin/env bash
# Throughput and memory benchmark. Builds in Release, optimised with the
# profile that bench/pgo.sh makes (BENCH_PGO=0: without), generates a 1 GiB
# router syslog once (cached in bench/data/), and prints medians of 5 runs
# of grep, an awk script and the program side by side, with peak memory,
# the same build held to one core, dd writing as many bytes as the LONG
# reports (the disk's floor for them), and what the JSON and CSV exports
# add to a LONG/BOTH run next to dd writing as many bytes; then the same
# log compressed with gzip -6, zstd, xz -T0 and pbzip2 (also cached), each
# against the fastest pipeline that decodes it and counts the lines
# (igzip, zstd, xz -T0, lbzip2 -dc | grep), paired A B A B.
#
#   bash bench/run.sh            # full benchmark (1 GiB, 2 GiB memory check)
#   BENCH_SIZE_MB=100 bash bench/run.sh   # a quick smaller run
#   BENCH_SKIP_GZIP=1 bash bench/run.sh   # without the compressed logs
#   BENCH_ONLY_COMPRESSED=1 bash bench/run.sh   # the compressed logs only
#   BENCH_PLAIN_PAIRS=1 bash bench/run.sh  # only COMPACT/TEXT and LONG/BOTH
#                                          # (reports on tmpfs), each paired with grep
#   BENCH_HISTORY_ONLY=1 bash bench/run.sh  # only the history's targets: the nightly
#                                          # day and the month into an empty store,
#                                          # each paired with the run without history
#   BENCH_BASE=0 bash bench/run.sh         # without the build of BENCH_BASE_REV (default
#                                          # 0874cfc) that is otherwise run in the same
#                                          # turns and printed as "before"
#   BENCH_PGO=0 bash bench/run.sh          # the plain Release build's figures, not
#                                          # those of the profile-optimised build
#                                          # that bench/pgo.sh makes in build-pgo/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
# The benchmark's own tools: the compressors and the fastest decoders.
bench_packages=(isal zstd xz-utils pbzip2 lbzip2)
missing=()
for p in "${bench_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; else SUDO=; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOOM_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" loomtabulator >/dev/null
# The figures are the profile-optimised build's (bench/pgo.sh: it makes the
# profile, the build, and checks its reports against the plain build's).
bin="$build"
if [[ ${BENCH_PGO:-1} != 0 ]]; then
  bash "$root/bench/pgo.sh"
  bin="$root/build-pgo"
fi
gcc -O2 -shared -fPIC -o "$build/slow_resolver.so" "$root/bench/slow_resolver.c"

size_mb=${BENCH_SIZE_MB:-1024}
log=$(bash "$root/bench/generated_log.sh" "$size_mb" "$build")
# The build of main before this round (BENCH_BASE_REV), measured in the same
# turns as this one wherever the program is measured; BENCH_BASE=0 skips it.
# bench.py takes it as --base-binary, which defaults to $BENCH_BASE_BINARY.
export BENCH_BASE_BINARY=
if [[ ${BENCH_BASE:-1} != 0 ]]; then
  BENCH_BASE_BINARY=$(bash "$root/bench/base_build.sh")
fi
if [[ ${BENCH_HISTORY_ONLY:-0} == 1 ]]; then
  exec python3 "$root/bench/bench.py" --binary "$bin/loomtabulator" --log "$log" \
    --runs "${BENCH_RUNS:-5}" --history-only
fi
if [[ ${BENCH_PLAIN_PAIRS:-0} == 1 ]]; then
  python3 "$root/bench/bench.py" --binary "$bin/loomtabulator" --log "$log" \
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
if [[ ${BENCH_SKIP_GZIP:-0} != 1 ]]; then
  # Read from standard input: xz and zstd skip a log that is a symbolic link.
  # xz -T0 writes blocks with their sizes, which decode on several threads;
  # pbzip2 writes a stream per 900 kB block.
  for c in "gz:gzip -6" "zst:zstd -q -3 -T0" "xz:xz -T0 -3" "bz2:pbzip2 -9"; do
    out="$log.${c%%:*}"
    if [[ ! -s "$out" ]]; then
      echo "compressing $log with ${c#*:} ..."
      ${c#*:} -c < "$log" > "$out.tmp"
      mv "$out.tmp" "$out"
    fi
  done
fi

if [[ ${BENCH_ONLY_COMPRESSED:-0} == 1 ]]; then
  exec python3 "$root/bench/bench.py" --binary "$bin/loomtabulator" --log "$log" \
    --gz "$gz" --runs "${BENCH_RUNS:-5}" --compressed-only
fi
python3 "$root/bench/bench.py" --binary "$bin/loomtabulator" --log "$log" \
  --log2 "$log2" --gz "$gz" --shim "$build/slow_resolver.so" --runs "${BENCH_RUNS:-5}"
# The history program over a year of stored runs.
if [[ ${BENCH_SKIP_HISTORY:-0} != 1 ]]; then
  echo
  echo "loomtabulator-history, --top 10 over a year of history:"
  BENCH_BUILD="$bin" bash "$root/bench/history_run.sh"
fi
# The history on a PostgreSQL server against the same build's file.
if [[ ${BENCH_SKIP_SERVER:-0} != 1 ]]; then
  echo
  echo "History on a PostgreSQL server against the SQLite file:"
  # The twenty routers' year (10 GB, minutes to load) only when asked for.
  BENCH_BUILD="$bin" BENCH_SKIP_YEAR=${BENCH_SKIP_YEAR:-1} bash "$root/bench/server_history.sh"
fi
