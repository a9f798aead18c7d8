#!/usr/bin/env bash
# Renders the HTML report and the dashboard page of the bundled example with
# headless Chromium and stores small PNGs of them as docs/html-report.png
# and docs/dashboard.png, and a host's page of the history's site as
# docs/history-host.png (shown in README.md and the guides in docs/).
#
# Usage (as root, on Debian, from anywhere):  bash scripts/screenshot.sh
#
# Steps:
#   1. installs chromium (and imagemagick, pngquant, a font) with apt-get
#      when they are missing;
#   2. runs scripts/example.sh, which builds the program and writes
#      build-release/example/example-report.html; then runs the program
#      once more on the example's whole month, January 1999, for
#      build-release/example/example-dashboard.html (a day's run would
#      show a single bar per day);
#      The month's run also keeps its days in a history database, whose
#      site loomtabulator-history writes (with two groups of hosts) into
#      build-release/example/site; the page of the host first in the
#      period's top list is the one shown;
#   3. renders each page without any network access: the report's logo
#      points to a web host that is not reached (every host name is mapped
#      to "not found"), so the logo is left out; the dashboard asks for
#      nothing outside its file;
#   4. shrinks each PNG to a small palette image (well under 150 KB).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# --- 1. Tools ----------------------------------------------------------------
packages=(chromium imagemagick pngquant fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- 2. The example report ---------------------------------------------------
bash "$root/scripts/example.sh" >/dev/null
example="$root/build-release/example"
page="$example/example-report.html"
[[ -s $page ]] || { echo "no HTML report at $page" >&2; exit 1; }

profile=$(mktemp -d "${TMPDIR:-/tmp}/loom-chromium.XXXXXX")
trap 'rm -rf "$profile"' EXIT
# The example's configuration without its day, plus the dashboard; later
# lines of a key win. The text report of this run is not kept.
{
  cat "$root/examples/loomtabulator.conf"
  printf '%s\n' "ACC_DATE_DAY =" "OUTPUT_FORMAT = TEXT" \
    "OUTPUT_TEXT_FILENAME = $profile/month.txt" \
    "OUTPUT_DASHBOARD_FILENAME = $example/example-dashboard.html" \
    "HISTORY_DATABASE = $profile/history.db" \
    "HOST_GROUPS = servers=192.168.1.0/29, clients=192.168.1.0/24"
} >"$profile/dashboard.conf"
# The log named as in the guides, relative to the top of the sources.
(cd "$root" && build-release/loomtabulator -c "$profile/dashboard.conf" examples/router.log)
dashboard="$example/example-dashboard.html"
[[ -s $dashboard ]] || { echo "no dashboard at $dashboard" >&2; exit 1; }
# The month's site, and the host first linked from its period page.
ninja -C "$root/build-release" loomtabulator-history >/dev/null
"$root/build-release/loomtabulator-history" -c "$profile/dashboard.conf" \
  --from 1999-01-01 --to 1999-01-31 --site "$example/site" >/dev/null
host=$(grep -o 'href="host-[0-9]*\.html"' "$example/site/index.html" | head -n 1 | cut -d'"' -f2)
[[ -n $host ]] || { echo "no host page in $example/site" >&2; exit 1; }

# --- 3. Render -----------------------------------------------------------------
mkdir -p "$root/docs"
# render PAGE WIDTHxHEIGHT RAW
render() {
  rm -rf "$profile/chromium"
  timeout 120 chromium \
    --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --host-resolver-rules="MAP * ~NOTFOUND" \
    --hide-scrollbars \
    --user-data-dir="$profile/chromium" \
    --window-size="$2" \
    --screenshot="$3" \
    "file://$1" >/dev/null 2>&1 || true
  [[ -s $3 ]] || { echo "chromium wrote no screenshot of $1" >&2; exit 1; }
}
render "$page" 1000,1400 "$profile/report.png"
render "$dashboard" 1100,1600 "$profile/dashboard.png"
render "$example/site/$host" 1100,1500 "$profile/history-host.png"

# --- 4. Shrink -----------------------------------------------------------------
# shrink RAW OUT COLOURS [convert options]
shrink() {
  local raw=$1 out=$2 colours=$3
  shift 3
  convert "$raw" "$@" -colors "$colours" -strip "$profile/small.png"
  pngquant --force --skip-if-larger --strip --quality=60-100 --speed 1 \
    --output "$out" "$colours" "$profile/small.png" 2>/dev/null ||
    cp "$profile/small.png" "$out"
  echo "Screenshot written: $out ($(stat -c %s "$out") bytes)"
}
# The report is black text on white: 16 grey levels keep it sharp. The
# dashboard has a few colours.
shrink "$profile/report.png" "$root/docs/html-report.png" 16 -colorspace Gray
shrink "$profile/dashboard.png" "$root/docs/dashboard.png" 64
shrink "$profile/history-host.png" "$root/docs/history-host.png" 64
