#!/usr/bin/env bash
# Renders the HTML report of the bundled example with headless Chromium and
# stores a small PNG of it as docs/html-report.png (shown in README.md).
#
# Usage (as root, on Debian, from anywhere):  bash scripts/screenshot.sh
#
# Steps:
#   1. installs chromium (and imagemagick, pngquant, a font) with apt-get
#      when they are missing; they are needed only here, not for the build;
#   2. runs scripts/example.sh, which builds the program and writes
#      build-release/example/example-report.html;
#   3. renders that page at 1000x1400 pixels without any network access:
#      the report's logo points to a web host that is not reached (every
#      host name is mapped to "not found"), so the logo is left out;
#   4. shrinks the PNG to a small palette image (well under 150 KB).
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
page="$root/build-release/example/example-report.html"
[[ -s $page ]] || { echo "no HTML report at $page" >&2; exit 1; }

# --- 3. Render -----------------------------------------------------------------
mkdir -p "$root/docs"
out="$root/docs/html-report.png"
profile=$(mktemp -d "${TMPDIR:-/tmp}/loom-chromium.XXXXXX")
raw="$profile/raw.png"
trap 'rm -rf "$profile"' EXIT

timeout 120 chromium \
  --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --host-resolver-rules="MAP * ~NOTFOUND" \
  --hide-scrollbars \
  --user-data-dir="$profile" \
  --window-size=1000,1400 \
  --screenshot="$raw" \
  "file://$page" >/dev/null 2>&1 || true
[[ -s $raw ]] || { echo "chromium wrote no screenshot" >&2; exit 1; }

# --- 4. Shrink -----------------------------------------------------------------
# The page is black text on white: 16 grey levels keep it sharp.
convert "$raw" -colorspace Gray -colors 16 -strip "$profile/gray.png"
pngquant --force --skip-if-larger --strip --quality=60-100 --speed 1 \
  --output "$out" 16 "$profile/gray.png" 2>/dev/null ||
  cp "$profile/gray.png" "$out"

echo "Screenshot written: $out ($(stat -c %s "$out") bytes)"
