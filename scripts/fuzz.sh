#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang, ASan, UBSan) and runs
# each for SECONDS (default 600) on its seed corpus. Fails when a target
# finds a crash, a leak, a timeout or a broken property; the input is kept
# under build-fuzz/artifacts/<target>/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      PARALLEL=2 runs two at once
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(log_run config_read network_filter whole_run host_groups
  database_uri host_day history_command_line)
parallel=${PARALLEL:-1}
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DLOOM_FUZZ=ON -DLOOM_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

run_target() {
  local t=$1
  local work="$build/corpus/$t" artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  # New inputs go to the first directory, so the checked-in seeds stay as
  # they are.
  if "$build/fuzz/fuzz_$t" "$work" "$root/fuzz/corpus/$t" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 \
      >"$build/fuzz_$t.log" 2>&1; then
    echo "fuzz $t: clean for ${seconds}s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
      "$build/fuzz_$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $t: FAILED, see $build/fuzz_$t.log and $artifacts/" >&2
    tail -n 40 "$build/fuzz_$t.log" >&2
    return 1
  fi
}

status=0
pids=()
for t in "${targets[@]}"; do
  run_target "$t" &
  pids+=($!)
  if ((${#pids[@]} >= parallel)); then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
