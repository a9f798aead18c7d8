#!/usr/bin/env bash
# The benchmark's generated router syslog of SIZE_MB MiB, made once by
# bench/gen_syslog.cpp (compiled into TOOL_DIR) and cached in bench/data/;
# prints its path.
#
#   log=$(bash bench/generated_log.sh SIZE_MB TOOL_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size_mb=$1
tools=$2
mkdir -p "$root/bench/data" "$tools"
g++ -O2 -std=c++20 -o "$tools/gen_syslog" "$root/bench/gen_syslog.cpp"
log="$root/bench/data/syslog-${size_mb}m.log"
if [[ ! -s "$log" ]]; then
  echo "generating $log ..." >&2
  "$tools/gen_syslog" $((size_mb * 1024 * 1024)) > "$log.tmp"
  mv "$log.tmp" "$log"
fi
echo "$log"
