#!/usr/bin/env bash
# Profile-guided optimisation: makes the profile and the optimised build.
# Builds an instrumented Release tree in build-pgo-gen/ (-DLOOM_PGO=generate),
# runs on a generated 256 MiB log (cached in bench/data/, as bench/run.sh
# makes its own) what users run, each once (bench/bench.py --profile-runs:
# COMPACT/TEXT, SHORT/BOTH, LONG/BOTH, the JSON and CSV exports, the
# dashboard, the log gzipped, the history into a new and into a full
# database, the nightly day, and loomtabulator-history's documents over the
# stored month), keeps the profile in build-pgo-gen/pgo-profile/ and builds
# build-pgo/ with it (-DLOOM_PGO=use, which also links with link-time
# optimisation). Then it runs the same with build-pgo/ and with the plain
# Release build of build-bench/ and fails unless every report, page, export
# and history document is the same bytes (the time of creation aside).
#
#   bash bench/pgo.sh                    # profile, optimised build, comparison
#   bash bench/pgo.sh --profile-only     # only the profile (scripts/package-test.sh)
#   PGO_SIZE_MB=1024 bash bench/pgo.sh   # train on the benchmark's 1 GiB log
#   PGO_FRESH=1 bash bench/pgo.sh        # train and compare again in any case
#
# Training and comparison are skipped while what they were made from is
# unchanged: the profile while it is newer than the instrumented programs,
# bench/bench.py and this script, the comparison while its stamp
# (build-pgo/pgo-compared) is newer than the four programs it ran.
#
# The optimised program is build-pgo/loomtabulator; the package takes the
# profile with -DLOOM_PGO=use -DLOOM_PGO_DIR=$PWD/build-pgo-gen/pgo-profile.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
profile_only=0
if [[ ${1:-} == --profile-only ]]; then
  profile_only=1
elif [[ $# -gt 0 ]]; then
  echo "usage: bench/pgo.sh [--profile-only]" >&2
  exit 2
fi
bash "$root/scripts/install-deps.sh"

gen="$root/build-pgo-gen"
profile="$gen/pgo-profile"
opt="$root/build-pgo"
plain="$root/build-bench"
# Configured alike but for LOOM_PGO: the profile's file names follow the
# object files, and its counts the code that each flag makes.
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DLOOM_BUILD_TESTS=OFF)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/loom-pgo.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# quietly LOG COMMAND...: runs COMMAND with its output in LOG, shown when it fails.
quietly() {
  local out=$1
  shift
  if ! "$@" >"$out" 2>&1; then
    tail -n 40 "$out" >&2
    echo "FAIL: $*" >&2
    exit 1
  fi
}

echo "== instrumented build in $gen"
quietly "$tmp/cmake-gen.log" cmake -S "$root" -B "$gen" "${common[@]}" -DLOOM_PGO=generate \
  -DLOOM_PGO_DIR="$profile"
quietly "$tmp/ninja-gen.log" ninja -C "$gen" -j2 loomtabulator loomtabulator-history

size_mb=${PGO_SIZE_MB:-256}
log=$(bash "$root/bench/generated_log.sh" "$size_mb" "$gen")
if [[ ! -s "$log.gz" ]]; then
  echo "compressing $log with gzip -6 ..."
  gzip -6 -c < "$log" > "$log.gz.tmp"
  mv "$log.gz.tmp" "$log.gz"
fi

# runs BUILD DIR: what users run, with BUILD's two programs, reports in DIR.
runs() {
  python3 "$root/bench/bench.py" --binary "$1/loomtabulator" \
    --history-binary "$1/loomtabulator-history" --log "$log" --gz "$log.gz" --profile-runs "$2"
}

# newer FILE OTHER...: FILE exists and is newer than every OTHER.
newer() {
  local file=$1
  shift
  [[ ${PGO_FRESH:-0} != 1 && -s $file ]] || return 1
  for other in "$@"; do
    [[ $file -nt $other ]] || return 1
  done
}

if newer "$profile/profile.id" "$gen/loomtabulator" "$gen/loomtabulator-history" \
     "$root/bench/bench.py" "$root/bench/pgo.sh"; then
  echo "== profile $(cat "$profile/profile.id") is up to date"
else
  echo "== training runs"
  rm -f "$profile"/*.gcda "$profile/profile.id"
  runs "$gen" "$tmp/train"
  rm -rf "$tmp/train"
  # The profile's name: a new one makes the optimised build compile anew.
  cat "$profile"/*.gcda | sha256sum | cut -c1-16 >"$profile/profile.id"
  echo "profile $(cat "$profile/profile.id"): $(ls "$profile"/*.gcda | wc -l) files in $profile"
fi
if [[ $profile_only -eq 1 ]]; then
  exit 0
fi

echo "== optimised build in $opt"
quietly "$tmp/cmake-opt.log" cmake -S "$root" -B "$opt" "${common[@]}" -DLOOM_PGO=use \
  -DLOOM_PGO_DIR="$profile"
quietly "$tmp/ninja-opt.log" ninja -C "$opt" -j2 loomtabulator loomtabulator-history
# Made from this source just now, the profile must fit every function.
if grep -E -e '-W(coverage-mismatch|missing-profile)|Missing counts' "$tmp/ninja-opt.log" \
  >"$tmp/stale"; then
  echo "FAIL: the optimised build did not take the profile everywhere:" >&2
  head -n 20 "$tmp/stale" >&2
  exit 1
fi

echo "== plain Release build in $plain"
quietly "$tmp/cmake-plain.log" cmake -S "$root" -B "$plain" "${common[@]}"
quietly "$tmp/ninja-plain.log" ninja -C "$plain" -j2 loomtabulator loomtabulator-history

stamp="$opt/pgo-compared"
if newer "$stamp" "$opt/loomtabulator" "$opt/loomtabulator-history" \
     "$plain/loomtabulator" "$plain/loomtabulator-history" "$root/bench/bench.py"; then
  echo "== the optimised build's reports were compared with the plain build's before"
  echo "optimised program: $opt/loomtabulator"
  exit 0
fi
echo "== the same runs, optimised and plain"
rm -f "$stamp"
runs "$opt" "$tmp/opt"
runs "$plain" "$tmp/plain"
# Every file but the configurations (they name their folder) and the
# database (it holds the time of each run); the lines that carry the time
# of creation are compared with that time blanked.
blank_time() {
  sed -E '/created |<dt>Created<|"created":|"generated_at":/ {
    s/[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}/TIME/g
    s/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}/TIME/g
  }' "$1"
}
differ=0
compared=0
while read -r file; do
  compared=$((compared + 1))
  if [[ ! -f "$tmp/plain/$file" ]]; then
    echo "FAIL: $file written by the optimised build only" >&2
    differ=1
  elif ! cmp -s "$tmp/opt/$file" "$tmp/plain/$file" &&
       ! cmp -s <(blank_time "$tmp/opt/$file") <(blank_time "$tmp/plain/$file"); then
    echo "FAIL: $file differs between the optimised and the plain build" >&2
    differ=1
  fi
done < <(cd "$tmp/opt" && find . -type f ! -name '*.conf' ! -name 'history.db*' | sort)
missing=$(comm -13 <(cd "$tmp/opt" && find . -type f | sort) \
  <(cd "$tmp/plain" && find . -type f | sort))
if [[ -n $missing ]]; then
  echo "FAIL: written by the plain build only: $(echo $missing)" >&2
  differ=1
fi
if [[ $differ -ne 0 ]]; then
  exit 1
fi
echo "the optimised and the plain build wrote the same $compared files"
touch "$stamp"
echo "optimised program: $opt/loomtabulator"
