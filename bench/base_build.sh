#!/usr/bin/env bash
# Builds the program as it was at an earlier revision (BENCH_BASE_REV, by
# default 0874cfc, main before this round of performance work), so that the
# benchmark measures it in the same turns as the build under test. Its
# source is exported with git archive into build-bench-base/src and built
# in Release without the tests in build-bench-base/build, again only when
# the revision changed or the build is missing.
#
# Prints the path of the binary on standard output; prints nothing (and
# says why on standard error) when the revision is not in the repository,
# as in a shallow clone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rev=${BENCH_BASE_REV:-0874cfc}
dir="$root/build-bench-base"

if ! commit=$(git -C "$root" rev-parse --verify -q "$rev^{commit}"); then
  echo "baseline revision $rev not found (a shallow clone?): measuring without it" >&2
  exit 0
fi
# The files of another revision carry its commit time, which can be older
# than the objects built from the previous one: start afresh then.
if [[ ! -f $dir/commit || $(< "$dir/commit") != "$commit" ]]; then
  rm -rf "$dir"
  mkdir -p "$dir/src"
  git -C "$root" archive "$commit" | tar -x -C "$dir/src"
  echo "$commit" > "$dir/commit"
fi
cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLOOM_BUILD_TESTS=OFF >/dev/null
ninja -C "$dir/build" -j "$(nproc)" loomtabulator >/dev/null
echo "baseline: ${commit:0:7} built in $dir" >&2
echo "$dir/build/loomtabulator"
