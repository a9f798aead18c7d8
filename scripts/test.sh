#!/usr/bin/env bash
# Installs what is needed, builds LOOMtabulator with its tests and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"

# The package's boot test needs a Debian root made by debootstrap (minutes
# of downloads and installs the first time on a machine, cached after):
# made beside the builds, so the package test at the end finds it ready.
boot_root_log=$(mktemp "${TMPDIR:-/tmp}/loom-boot-root.XXXXXX")
bash "$root/scripts/package-boot-test.sh" --prepare >"$boot_root_log" 2>&1 &
boot_root_pid=$!

# Both builds leave out most debug information: it takes a third of the
# compile time. A build for gdb is the default one (cmake -S . -B build-debug).
cmake -S "$root" -B "$root/build" -G Ninja -DLOOM_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" >/dev/null
ninja -C "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j2

# --- Sanitizers and fuzzing -------------------------------------------------
# One clang build with AddressSanitizer and UndefinedBehaviorSanitizer serves
# both: the whole suite runs again in it, then every fuzz target runs for a
# few seconds on its seed corpus. It decodes gzip through zlib, as a build
# without ISA-L does, so that decoder passes the whole suite too.
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DLOOM_FUZZ=ON -DLOOM_WERROR=ON \
  -DLOOM_SANITIZE=ON -DLOOM_BUILD_TESTS=ON -DLOOM_WITH_ISAL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" >/dev/null
ninja -C "$root/build-fuzz"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-fuzz" --output-on-failure -j2
bash "$root/scripts/fuzz.sh" "${LOOM_FUZZ_SMOKE_SECONDS:-5}"

# The Debian package of the tree just tested: its files, lintian, the
# systemd units and generator, and the nightly run with the installed
# configuration, then the package booted in a real systemd.
wait "$boot_root_pid" || { echo "the boot test's root was not made:"; cat "$boot_root_log"; }
bash "$root/scripts/package-test.sh" --build "$root/build"
