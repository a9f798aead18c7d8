#!/usr/bin/env bash
# Installs what is needed, builds LOOMtabulator and runs it on the bundled
# example (examples/loomtabulator.conf + examples/router.log).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLOOM_BUILD_TESTS=OFF >/dev/null
ninja -C "$root/build-release" loomtabulator >/dev/null

out="$root/build-release/example"
mkdir -p "$out"
cd "$out"
# The example configuration names its reports relative to the current
# directory: example-report.txt and example-report.html.
status=0
"$root/build-release/loomtabulator" -c "$root/examples/loomtabulator.conf" \
  "$root/examples/router.log" || status=$?
if ((status != 0)); then
  echo "loomtabulator ended with exit status $status" >&2
  exit "$status"
fi
echo "Reports written:"
echo "  $out/example-report.txt"
echo "  $out/example-report.html"
echo "Run log: /var/log/loomtabulator.log (last block):"
tail -n 14 /var/log/loomtabulator.log | sed 's/^/  /'
