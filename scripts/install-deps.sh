#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and package LOOMtabulator.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libre2-dev libgtest-dev libgmock-dev googletest
  zlib1g-dev libzstd-dev liblzma-dev libbz2-dev
  # gzip decodes through ISA-L (zlib without it)
  libisal-dev
  # the history of runs: an embedded database, or a shared PostgreSQL
  # server through its client library
  libsqlite3-dev libpq-dev
  clang libclang-rt-14-dev
  groff man-db dpkg-dev file
  # the package test: lintian, systemd-analyze verify (offline, no running
  # systemd needed) and logrotate -d
  lintian systemd logrotate
  # the package test, booted: a Debian root made by debootstrap and run by
  # systemd-nspawn --boot
  debootstrap systemd-container
  netbase
  # tests only: a real JSON parser for the exports, and python3 (csv
  # module, benchmark, fuzz seeds)
  nlohmann-json3-dev python3
  # tests only: a real browser lays out the dashboard page (headless, no
  # network)
  chromium fonts-dejavu-core
  # tests only: a throwaway PostgreSQL server of the test run's own
  postgresql
  # tests only: the metrics exporter that reads the metrics files
  prometheus-node-exporter
)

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
