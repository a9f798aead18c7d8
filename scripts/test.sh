#!/usr/bin/env bash
# Installs what is needed, builds LOOMtabulator with its tests and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
ninja -C "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j2

# --- Sanitizers and fuzzing -------------------------------------------------
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then every fuzz target for a few seconds on its seed corpus.
cmake -S "$root" -B "$root/build-asan" -G Ninja -DLOOM_SANITIZE=ON >/dev/null
ninja -C "$root/build-asan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j2
bash "$root/scripts/fuzz.sh" "${LOOM_FUZZ_SMOKE_SECONDS:-5}"
