#!/usr/bin/env bash
# Installs what is needed, builds LOOMtabulator with its tests and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
ninja -C "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j2
