#!/usr/bin/env bash
# Builds the Debian package of loomtabulator with CPack, unpacks it into a
# temporary root with dpkg -x and checks its files, its control data, the
# manual pages, lintian's verdict, the systemd units and generator, the
# logrotate and cron files, and the installed binary on the bundled example,
# also as the nightly run does it with the installed configuration.
#
# Usage: scripts/package-test.sh [--build DIR]
#   --build DIR  package the build tree DIR, as configured there, instead
#                of a Release build of its own in build-package/ (CI passes
#                the tree it has just built and tested)
# Its own build is optimised with the profile of bench/pgo.sh, which it
# first brings up to date (bench/pgo.sh --profile-only: the instrumented
# build and its training runs, when the source changed since).
# Needs: cmake, ninja, dpkg-dev (dpkg-shlibdeps), groff, man-db, file,
# lintian, systemd (systemd-analyze, offline), logrotate; for the booted
# test debootstrap, systemd-container and a network to a Debian mirror for
# its first run.
# The program appends to its fixed run log /var/log/loomtabulator.log, so
# the runs of the installed binary need write access there (run as root).
# Nothing else outside the temporary directory is written.
#
# Then boots the package in a real systemd (scripts/package-boot-test.sh:
# a Debian 12 container from a cached debootstrap root, which the first
# run makes) and checks what an administrator does with it.
#
# Prints one line per check and ends with
#   package test: N passed, M failed
# The exit status is 0 only when every check passed.

set -u -o pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build-package"
own_build=1
if [[ ${1:-} == --build && -n ${2:-} ]]; then
  build=$(cd "$2" && pwd) || exit 1
  own_build=0
elif [[ $# -gt 0 ]]; then
  echo "usage: scripts/package-test.sh [--build DIR]" >&2
  exit 2
fi
runlog=/var/log/loomtabulator.log

check_name="package test"
# shellcheck source=scripts/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/loom-package-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# --- Build and package -----------------------------------------------------
if [[ $own_build -eq 1 ]]; then
  profile="$repo/build-pgo-gen/pgo-profile"
  echo "== the profile in $profile (bench/pgo.sh --profile-only)"
  if bash "$repo/bench/pgo.sh" --profile-only >"$tmp/pgo.log" 2>&1; then
    pass "profile made by bench/pgo.sh"
  else
    fail "profile (see the output below)"
    tail -n 40 "$tmp/pgo.log"
    summary
    exit 1
  fi
  echo "== building Release with the profile into $build"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLOOM_BUILD_TESTS=OFF -DLOOM_SANITIZE=OFF -DLOOM_PGO=use -DLOOM_PGO_DIR="$profile" \
    >"$tmp/cmake.log" 2>&1
else
  echo "== bringing $build up to date"
  : >"$tmp/cmake.log"
fi
if [[ -f $build/build.ninja ]] && ninja -C "$build" -j2 >"$tmp/ninja.log" 2>&1; then
  pass "build"
else
  fail "build (see the output below)"
  tail -n 40 "$tmp/cmake.log" "$tmp/ninja.log" 2>/dev/null
  summary
  exit 1
fi
if [[ $own_build -eq 1 ]]; then
  check "build: the profile fits every function compiled" \
    bash -c '! grep -E -e "-W(coverage-mismatch|missing-profile)|Missing counts" "$1"' \
    _ "$tmp/ninja.log"
fi

echo "== cpack -G DEB"
rm -f "$build"/loomtabulator_*.deb
if (cd "$build" && cpack -G DEB) >"$tmp/cpack.log" 2>&1; then
  pass "cpack -G DEB"
else
  fail "cpack -G DEB (see the output below)"
  tail -n 40 "$tmp/cpack.log"
  summary
  exit 1
fi

shopt -s nullglob
debs=("$build"/loomtabulator_*.deb)
shopt -u nullglob
if [[ ${#debs[@]} -ne 1 ]]; then
  fail "exactly one loomtabulator_*.deb in $build (found ${#debs[@]})"
  summary
  exit 1
fi
deb=${debs[0]}
pass "package file $(basename "$deb")"

# --- Contents --------------------------------------------------------------
echo "== contents (dpkg -x into a temporary root)"
root="$tmp/root"
mkdir -p "$root"
if ! dpkg -x "$deb" "$root"; then
  fail "dpkg -x $(basename "$deb")"
  summary
  exit 1
fi
pass "dpkg -x into a temporary root"

bin="$root/usr/bin/loomtabulator"
man1="$root/usr/share/man/man1/loomtabulator.1.gz"
man5="$root/usr/share/man/man5/loomtabulator.conf.5.gz"
sample="$root/usr/share/doc/loomtabulator/loomtabulator.conf.sample"
copyright="$root/usr/share/doc/loomtabulator/copyright"

check "usr/bin/loomtabulator is an executable file" test -f "$bin" -a -x "$bin"
check "usr/bin/loomtabulator is a stripped ELF executable" \
  bash -c 'file -b "$1" | grep -q "^ELF .*, stripped"' _ "$bin"
check "usr/share/man/man1/loomtabulator.1.gz" test -s "$man1"
check "usr/share/man/man5/loomtabulator.conf.5.gz" test -s "$man5"
check "usr/share/doc/loomtabulator/loomtabulator.conf.sample" test -s "$sample"
check "usr/share/doc/loomtabulator/copyright in the machine-readable format" \
  bash -c 'head -n 1 "$1" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$" &&
    grep -q "^Copyright: " "$1" && grep -q "^License: " "$1"' _ "$copyright"
check "copyright file mode 0644" test "$(stat -c %a "$copyright" 2>/dev/null)" = 644
# Every file of the package and the directories above them, nothing else.
# The units go where systemd's pkg-config file says (/lib/systemd on
# Debian 12, /usr/lib/systemd later), as the build put them.
unitdir=$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null)
gendir=$(pkg-config --variable=systemdsystemgeneratordir systemd 2>/dev/null)
unitdir=${unitdir:-/lib/systemd/system}
gendir=${gendir:-/lib/systemd/system-generators}
expected_files="/etc/cron.d/loomtabulator
/etc/default/loomtabulator
/etc/logrotate.d/loomtabulator
/etc/loomtabulator.conf
$gendir/loomtabulator-generator
$unitdir/loomtabulator.service
$unitdir/loomtabulator.timer
/usr/bin/loomtabulator
/usr/bin/loomtabulator-history
/usr/libexec/loomtabulator/nightly
/usr/share/doc/loomtabulator/changelog.Debian.gz
/usr/share/doc/loomtabulator/copyright
/usr/share/doc/loomtabulator/loomtabulator.conf.sample
/usr/share/lintian/overrides/loomtabulator
/usr/share/man/man1/loomtabulator-history.1.gz
/usr/share/man/man1/loomtabulator.1.gz
/usr/share/man/man5/loomtabulator.conf.5.gz
/var/lib/loomtabulator/
/var/lib/prometheus/node-exporter/"
# A name ending in "/" is an (empty) directory.
expected_paths=$(while read -r f; do
    if [[ $f == */ ]]; then d=${f%/}; else echo "$f"; d=$(dirname "$f"); fi
    while [[ $d != / ]]; do echo "$d/"; d=$(dirname "$d"); done
  done <<<"$expected_files")
actual_paths=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' | grep -v -x '/')
unexpected=$(comm -13 <(sort -u <<<"$expected_paths") <(sort -u <<<"$actual_paths"))
missing=$(comm -23 <(sort -u <<<"$expected_paths") <(sort -u <<<"$actual_paths"))
if [[ -z $unexpected ]]; then
  pass "no other files in the package"
else
  fail "unexpected files in the package: $(echo $unexpected)"
fi
if [[ -z $missing ]]; then
  pass "every file of the package is there"
else
  fail "missing from the package: $(echo $missing)"
fi

conffiles=$(dpkg-deb --info "$deb" conffiles 2>/dev/null | sort)
check "conffiles: the four files under /etc" test "$conffiles" = "$(printf '%s\n' \
  /etc/cron.d/loomtabulator /etc/default/loomtabulator /etc/logrotate.d/loomtabulator \
  /etc/loomtabulator.conf | sort)"
check "files under /etc are root's, mode 0644" bash -c '
  ! dpkg-deb -c "$1" | awk "\$NF ~ /^\\.\/etc\/.*[^\/]\$/" |
    grep -v "^-rw-r--r-- root/root "' _ "$deb"
check "maintainer scripts: sh -n" bash -c '
  mkdir -p "$2/control" && dpkg-deb -e "$1" "$2/control" &&
  for f in postinst prerm postrm; do sh -n "$2/control/$f" || exit 1; done' _ "$deb" "$tmp"
check "no unit enabled by the package" test ! -e "$root/etc/systemd"
missing_keys=""
for key in NETS_TO_ACCOUNT NETS_TO_DROP ACC_DATE_DAY ACC_DATE_MONTH ACC_DATE_YEAR \
           BRICK_NAME OUTPUT_FORMAT OUTPUT_LEVEL SERVICES_WATERMARK \
           OUTPUT_TEXT_FILENAME OUTPUT_HTML_FILENAME RESOLVE_SRC_IP RESOLVE_DEST_IP; do
  grep -q -E "^#?$key = " "$sample" 2>/dev/null || missing_keys+=" $key"
done
if [[ -z $missing_keys ]]; then
  pass "sample configuration holds all 13 keys"
else
  fail "sample configuration lacks:$missing_keys"
fi

# --- Control data ----------------------------------------------------------
echo "== control data (dpkg-deb -I)"
info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
check "Package: loomtabulator" test "$(field Package)" = loomtabulator
check "Version: 1.22-1" test "$(field Version)" = 1.22-1
check "Section: net" test "$(field Section)" = net
check "Maintainer: velmora <loomtabulator@velmora.example>" \
  test "$(field Maintainer)" = "velmora <loomtabulator@velmora.example>"
check "Homepage" test "$(field Homepage)" = "http://www.velmora.example/loomtabulator"
check "Description: short description" \
  grep -q -x ' Description: traffic reports from BRICK router IP accounting logs' <<<"$info"
check "Description: long description" \
  grep -q -x '  loomtabulator reads the syslog file of a BRICK router, takes the IP' <<<"$info"
check "Description: paragraph separators" grep -q -x '  \.' <<<"$info"
check "Recommends: logrotate" test "$(field Recommends)" = logrotate

depends=$(field Depends)
echo "   Depends: $depends"
# The package names of Depends, one per line, without versions.
dep_names=$(tr ',|' '\n\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' -e '/^$/d')
depends_on() { grep -q -x -F -- "$1" <<<"$dep_names"; }
for pkg in libc6 libgcc-s1 libre2-9 libstdc++6 zlib1g libzstd1 liblzma5 libbz2-1.0; do
  check "Depends names $pkg" depends_on "$pkg"
done
# Every shared library the binary needs must come from a package named in
# Depends. The library is taken at the path the dynamic loader resolves.
for soname in $(objdump -p "$bin" | awk '$1 == "NEEDED" {print $2}'); do
  path=$(ldd "$bin" | awk -v so="$soname" '$1 == so && $2 == "=>" {print $3}')
  owner=""
  for candidate in "$path" "$(readlink -f "$path" 2>/dev/null)" "/usr$path"; do
    [[ -n $candidate ]] || continue
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1)
    [[ -n $owner ]] && break
  done
  if [[ -z $owner ]]; then
    fail "NEEDED $soname ($path): no installed package provides it"
  elif depends_on "$owner"; then
    pass "NEEDED $soname is covered by Depends ($owner)"
  else
    fail "NEEDED $soname comes from $owner, which Depends does not name"
  fi
done

check "changelog.Debian.gz names this version" bash -c '
  zcat "$1" | head -n 1 | grep -q -F "loomtabulator ($2) "' _ \
  "$root/usr/share/doc/loomtabulator/changelog.Debian.gz" "$(field Version)"

# --- lintian ----------------------------------------------------------------
echo "== lintian"
if command -v lintian >/dev/null; then
  # The package's own overrides apply. Root is told once, on standard error
  # and without a newline of its own.
  lintian --fail-on error,warning "$deb" >"$tmp/lintian.out" 2>&1
  rc=$?
  sed -e 's/running with root privileges is not recommended!//' -e '/^$/d' \
    "$tmp/lintian.out" >"$tmp/lintian.tags"
  if [[ $rc -eq 0 ]] && ! grep -q '^[EW]: ' "$tmp/lintian.tags"; then
    pass "lintian: no error, no warning"
  else
    fail "lintian (status $rc):"
    sed 's/^/     /' "$tmp/lintian.tags"
  fi
else
  fail "lintian is not installed (package lintian)"
fi

# --- Installed configuration -------------------------------------------------
echo "== installed configuration"
etc_conf="$root/etc/loomtabulator.conf"
check "/etc/loomtabulator.conf accounts the private networks" \
  grep -q -x 'NETS_TO_ACCOUNT = 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16' "$etc_conf"
check "/etc/loomtabulator.conf explains NETS_TO_ACCOUNT" \
  grep -q '^# Put your own networks here' "$etc_conf"
check "/etc/loomtabulator.conf leaves BRICK_NAME commented, with what to put there" \
  bash -c '! grep -q "^[[:space:]]*BRICK_NAME" "$1" && grep -q -x "#BRICK_NAME = gw1" "$1" &&
    grep -q "^# Put your router.s name here" "$1"' _ "$etc_conf"
check "/etc/loomtabulator.conf: history in /var/lib/loomtabulator/history.sqlite" \
  grep -q -x 'HISTORY_DATABASE = /var/lib/loomtabulator/history.sqlite' "$etc_conf"
check "/etc/loomtabulator.conf: reports under the working directory" \
  bash -c '! grep -v "^OUTPUT_PROMETHEUS_FILENAME = " "$1" |
    grep -q "^[[:space:]]*OUTPUT_[A-Z]*_FILENAME"' _ "$etc_conf"
check "/etc/loomtabulator.conf: metrics where the node exporter reads them" grep -q -x \
  'OUTPUT_PROMETHEUS_FILENAME = /var/lib/prometheus/node-exporter/loomtabulator.prom' "$etc_conf"
check "/etc/loomtabulator.conf: no name lookups, no network" \
  bash -c 'grep -q -x "RESOLVE_SRC_IP = NO" "$1" && grep -q -x "RESOLVE_DEST_IP = NO" "$1"' \
  _ "$etc_conf"
# Every key of the sample is in the installed file, set or commented.
missing_keys=$(grep -o -E '^#?[A-Z_]+ = ' "$sample" | tr -d '#= ' | sort -u |
  while read -r key; do grep -q -E "^#?$key = " "$etc_conf" || echo "$key"; done)
keys_note=${missing_keys:+ (lacks: $(echo $missing_keys))}
check "/etc/loomtabulator.conf holds every key of the sample$keys_note" test -z "$missing_keys"
check "/etc/default/loomtabulator sets LOG and OPTIONS (sh -n)" bash -c '
  sh -n "$1" && grep -q "^LOG=\"/var/log/brick.log\"$" "$1" && grep -q "^OPTIONS=\"\"$" "$1"' \
  _ "$root/etc/default/loomtabulator"

# --- systemd units and generator ----------------------------------------------
echo "== systemd units (systemd-analyze verify, offline) and generator"
service="$root$unitdir/loomtabulator.service"
timer="$root$unitdir/loomtabulator.timer"
generator="$root$gendir/loomtabulator-generator"
# verify_units DROPIN_DIR...: systemd-analyze verify on a root of its own:
# the package's files, the targets of this system's systemd, the programs
# the units start and the drop-ins given. It must say nothing.
verify_units() {
  local vroot
  vroot=$(mktemp -d "$tmp/verify.XXXXXX")
  cp -a "$root/." "$vroot/"
  mkdir -p "$vroot/usr/lib/systemd/system" "$vroot/usr/bin" "$vroot/etc/systemd/system"
  cp -a /lib/systemd/system/*.target /lib/systemd/system/*.slice "$vroot/usr/lib/systemd/system/"
  cp /usr/bin/touch "$vroot/usr/bin/"
  local d
  for d in "$@"; do cp -a "$d/." "$vroot/etc/systemd/system/"; done
  MANPATH="$vroot/usr/share/man" systemd-analyze verify --root="$vroot" \
    loomtabulator.service loomtabulator.timer >"$tmp/verify.out" 2>&1 && [[ ! -s $tmp/verify.out ]]
}
if command -v systemd-analyze >/dev/null; then
  if verify_units; then
    pass "systemd-analyze verify: loomtabulator.service and .timer"
  else
    fail "systemd-analyze verify:"
    sed 's/^/     /' "$tmp/verify.out"
  fi
else
  fail "systemd-analyze is not installed (package systemd)"
fi
check "timer: daily shortly after midnight, persistent, wanted by timers.target" bash -c '
  grep -q -x "OnCalendar=\*-\*-\* 00:10:00" "$1" && grep -q -x "Persistent=true" "$1" &&
  grep -q -x "WantedBy=timers.target" "$1"' _ "$timer"
check "service: oneshot nightly run, no [Install] of its own" bash -c '
  grep -q -x "Type=oneshot" "$1" &&
  grep -q -x "ExecStart=/usr/libexec/loomtabulator/nightly" "$1" &&
  ! grep -q "^\[Install\]" "$1"' _ "$service"
hardening_missing=$(for line in NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes \
    ProtectHome=yes PrivateDevices=yes PrivateNetwork=yes RestrictAddressFamilies=AF_UNIX \
    StateDirectory=loomtabulator ReadWritePaths=-/var/log/loomtabulator.log \
    ProtectKernelTunables=yes ProtectKernelModules=yes ProtectControlGroups=yes \
    RestrictSUIDSGID=yes MemoryDenyWriteExecute=yes SystemCallFilter=@system-service; do
  grep -q -x -F "$line" "$service" || echo "$line"; done)
check "service: hardened${hardening_missing:+ (lacks: $(echo $hardening_missing))}" \
  test -z "$hardening_missing"

# run_generator NAME CONFIG-TEXT: runs the generator on a configuration of
# that text; its output directory is $tmp/gen-NAME.
run_generator() {
  local name=$1
  printf '%s\n' "$2" >"$tmp/gen-$name.conf"
  sed "s|^conf=/etc/loomtabulator.conf$|conf=$tmp/gen-$name.conf|" "$generator" >"$tmp/gen-$name.sh"
  mkdir -p "$tmp/gen-$name"
  sh "$tmp/gen-$name.sh" "$tmp/gen-$name" "$tmp/gen-$name" "$tmp/gen-$name"
}
network_dropin() { test -f "$tmp/gen-$1/loomtabulator.service.d/50-network.conf"; }
check "generator: no network for the installed configuration" bash -c '
  sed "s|^conf=/etc/loomtabulator.conf$|conf=$1|" "$2" >"$3/gen-etc.sh" && mkdir -p "$3/gen-etc" &&
  sh "$3/gen-etc.sh" "$3/gen-etc" && test -z "$(ls -A "$3/gen-etc")"' \
  _ "$etc_conf" "$generator" "$tmp"
run_generator pg "HISTORY_DATABASE = postgresql://loom@db.example/traffic"
check "generator: network for HISTORY_DATABASE = postgresql://..." network_dropin pg
check "generator: a server's run waits for the network and the local PostgreSQL" bash -c '
  grep -q -x "Wants=network-online.target" "$1" &&
  grep -q -x "After=network-online.target postgresql.service" "$1"' \
  _ "$tmp/gen-pg/loomtabulator.service.d/50-network.conf"
run_generator pg2 "  HISTORY_DATABASE=POSTGRES://db.example/traffic   # shared"
check "generator: network for POSTGRES:// with odd blanks and a comment" network_dropin pg2
run_generator res "RESOLVE_DEST_IP = yes"
check "generator: network for RESOLVE_DEST_IP = yes" network_dropin res
check "generator: name lookups wait for the network and nss-lookup.target only" \
  grep -q -x "After=network-online.target nss-lookup.target" \
  "$tmp/gen-res/loomtabulator.service.d/50-network.conf"
run_generator none "#RESOLVE_SRC_IP = YES
RESOLVE_SRC_IP = YES
HISTORY_DATABASE = /var/lib/loomtabulator/postgresql://x
RESOLVE_SRC_IP = NO # after all"
check "generator: no network for a commented, replaced or file setting" \
  bash -c 'test -z "$(ls -A "$1")"' _ "$tmp/gen-none"
if command -v systemd-analyze >/dev/null; then
  if verify_units "$tmp/gen-pg"; then
    pass "systemd-analyze verify: the service with the generator's drop-in"
  else
    fail "systemd-analyze verify with the generator's drop-in:"
    sed 's/^/     /' "$tmp/verify.out"
  fi
fi

# --- logrotate and cron -------------------------------------------------------
echo "== logrotate and cron"
logrotate_conf="$root/etc/logrotate.d/loomtabulator"
check "logrotate: monthly, rotate 12, compress, missingok, notifempty, create" bash -c '
  for w in monthly "rotate 12" compress missingok notifempty "create 0644 root root"; do
    grep -q -x "[[:space:]]*$w" "$1" || exit 1; done' _ "$logrotate_conf"
if command -v logrotate >/dev/null; then
  # -d: parse and tell, change nothing. The file must be root's and not
  # writable by others, as it is in the package.
  cp "$logrotate_conf" "$tmp/logrotate.conf" && chmod 0644 "$tmp/logrotate.conf"
  if logrotate -d -s "$tmp/logrotate.state" "$tmp/logrotate.conf" >"$tmp/logrotate.out" 2>&1 &&
     ! grep -q -i "error" "$tmp/logrotate.out" &&
     grep -q "rotating pattern: /var/log/loomtabulator.log  monthly" "$tmp/logrotate.out"; then
    pass "logrotate -d parses /etc/logrotate.d/loomtabulator"
  else
    fail "logrotate -d:"
    sed 's/^/     /' "$tmp/logrotate.out"
  fi
else
  fail "logrotate is not installed (package logrotate)"
fi
check "cron: one line, commented out, that runs the nightly script as root" bash -c '
  ! grep -v "^#" "$1" | grep -q "[^[:space:]]" &&
  test "$(grep -c "^#[0-9].*/usr/libexec/loomtabulator/nightly$" "$1")" -eq 1 &&
  grep "^#[0-9]" "$1" | sed "s/^#//" | awk "{exit !(NF >= 7 && \$6 == \"root\")}"' \
  _ "$root/etc/cron.d/loomtabulator"

# --- Manual pages ----------------------------------------------------------
echo "== manual pages"
for page in "$man1" "$man5"; do
  name=$(basename "$page" .gz)
  out=$(zcat "$page" | groff -ww -man -z 2>&1)
  if [[ $? -eq 0 && -z $out ]]; then
    pass "groff -ww -man -z $name: no warnings"
  else
    fail "groff -ww -man -z $name: $out"
  fi
  if command -v man >/dev/null; then
    err=$(MANWIDTH=80 man -l "$page" 2>&1 >"$tmp/$name.txt")
    if [[ $? -eq 0 && -z $err && -s "$tmp/$name.txt" ]]; then
      pass "man -l $name renders"
    else
      fail "man -l $name: $err"
    fi
  else
    fail "man -l $name: man is not installed (package man-db)"
  fi
done
check "loomtabulator(1) has the sections" bash -c '
  for s in NAME SYNOPSIS DESCRIPTION OPTIONS "RUN LOG" "REPORT FILES" "EXIT STATUS" EXAMPLES; do
    grep -q -x "$s" "$1" || { echo "   missing section $s"; exit 1; }
  done' _ "$tmp/loomtabulator.1.txt"
check "loomtabulator.conf(5) describes all 13 keys" bash -c '
  for k in NETS_TO_ACCOUNT NETS_TO_DROP ACC_DATE_DAY ACC_DATE_MONTH ACC_DATE_YEAR \
           BRICK_NAME OUTPUT_FORMAT OUTPUT_LEVEL SERVICES_WATERMARK \
           OUTPUT_TEXT_FILENAME OUTPUT_HTML_FILENAME RESOLVE_SRC_IP RESOLVE_DEST_IP; do
    grep -q -E "^       $k = " "$1" || { echo "   missing key $k"; exit 1; }
  done' _ "$tmp/loomtabulator.conf.5.txt"

# --- The installed binary --------------------------------------------------
echo "== installed binary"
version=$("$bin" -v 2>&1)
rc=$?
check "loomtabulator -v exits 0" test $rc -eq 0
check "loomtabulator -v prints the version line" \
  test "$version" = "LOOMtabulator is version v1.22"

if ! { [[ -w /var/log ]] || [[ -w $runlog ]]; }; then
  fail "run log $runlog not writable: run this test as root to run the binary on the example"
  summary
  exit 1
fi

# runs NAME DIR CONFIG LOGFILE...: runs the installed binary in DIR and keeps
# its exit status, standard output and error, and its run-log block.
run_binary() {
  local name=$1 dir=$2 conf=$3
  local before=0
  [[ -f $runlog ]] && before=$(stat -c %s "$runlog")
  (cd "$dir" && "$bin" -c "$conf" "${@:4}") >"$tmp/$name.out" 2>"$tmp/$name.err"
  echo $? >"$tmp/$name.rc"
  tail -c +$((before + 1)) "$runlog" >"$tmp/$name.runlog"
}
show_run() {
  local name=$1
  echo "   exit status $(cat "$tmp/$name.rc"); standard error:"
  sed 's/^/     /' "$tmp/$name.err"
  echo "   run-log block:"
  sed 's/^/     /' "$tmp/$name.runlog"
}

# The example configuration, with the report files pointed into the
# temporary directory.
work="$tmp/example"
mkdir -p "$work"
sed -e "s|^OUTPUT_TEXT_FILENAME *=.*|OUTPUT_TEXT_FILENAME = $work/report.txt|" \
    -e "s|^OUTPUT_HTML_FILENAME *=.*|OUTPUT_HTML_FILENAME = $work/report.html|" \
    "$repo/examples/loomtabulator.conf" >"$work/loomtabulator.conf"
grep -q "^OUTPUT_FORMAT = BOTH" "$work/loomtabulator.conf" ||
  echo "   note: the example configuration no longer asks for BOTH formats"
run_binary example "$work" "$work/loomtabulator.conf" "$repo/examples/router.log"

if [[ $(cat "$tmp/example.rc") -eq 0 ]]; then
  pass "example run exits 0"
else
  fail "example run exits $(cat "$tmp/example.rc")"
  show_run example
fi
check "example run writes nothing to standard error" test ! -s "$tmp/example.err"
check "example run appends a complete run-log block" bash -c '
  head -n 1 "$1" | grep -q "^LOOMtabulator is starting the accounting-process at " &&
  grep -q "^LOOMtabulator has finished accounting and took .* sec. CPU-time.$" "$1" &&
  tail -n 2 "$1" | head -n 1 | grep -q "^LOOMtabulator has ended the accounting-process at " &&
  tail -n 1 "$1" | grep -q -x -- "-\{79\}"' _ "$tmp/example.runlog"

if [[ ! -e $work/report.txt && ! -e $work/report.html ]]; then
  fail "example run wrote NO report files (is the report writer finished?)"
  show_run example
else
  if [[ -s $work/report.txt ]]; then
    pass "example text report written ($(wc -l <"$work/report.txt") lines)"
  else
    fail "example text report missing or empty: $work/report.txt"
  fi
  check "text report ends with its trailer" \
    grep -q "^End of the LOOMtabulator accounting reports$" "$work/report.txt"
  if [[ -s $work/report.html ]]; then
    pass "example HTML report written ($(wc -l <"$work/report.html") lines)"
  else
    fail "example HTML report missing or empty: $work/report.html"
  fi
  check "HTML report is complete" bash -c \
    'head -n 1 "$1" | grep -q -x "<HTML>" && tail -n 1 "$1" | grep -q -x "</HTML>"' _ "$work/report.html"
fi

# The example log rotated: its first part compressed, read in one run with
# the rest, gives the same reports (but for the time in the title).
if command -v gzip >/dev/null && [[ -s $work/report.txt ]]; then
  work3="$tmp/rotated"
  mkdir -p "$work3"
  sed -e "s|$work/|$work3/|" "$work/loomtabulator.conf" >"$work3/loomtabulator.conf"
  head -n 90 "$repo/examples/router.log" | gzip -c >"$work3/router.log.1.gz"
  tail -n +91 "$repo/examples/router.log" >"$work3/router.log"
  run_binary rotated "$work3" "$work3/loomtabulator.conf" router.log.1.gz router.log
  check "rotated example (.gz and plain) exits 0" test "$(cat "$tmp/rotated.rc")" -eq 0
  for r in report.txt report.html; do
    check "rotated example: $r as from the whole log" bash -c \
      'cmp -s <(grep -v " created " "$1") <(grep -v " created " "$2")' _ "$work/$r" "$work3/$r"
  done
fi

# The installed sample configuration must work as it stands: the reports
# go to the default names in the working directory.
work2="$tmp/sample"
mkdir -p "$work2"
run_binary sample "$work2" "$sample" "$repo/examples/router.log"
if [[ $(cat "$tmp/sample.rc") -eq 0 ]]; then
  pass "run with the installed sample configuration exits 0"
else
  fail "run with the installed sample configuration exits $(cat "$tmp/sample.rc")"
  show_run sample
fi
check "sample configuration gives no 'Illegal' warning" \
  bash -c '! grep -q "Illegal" "$1"' _ "$tmp/sample.runlog"
check "sample configuration: default text report ./loomtabulator.txt" \
  test -s "$work2/loomtabulator.txt"

# --- The nightly run ----------------------------------------------------------
# The installed nightly script with the installed configuration, as the
# service runs it, but on a copy of /var/lib/loomtabulator and
# /etc/default/loomtabulator in the temporary directory, the installed
# binary and the bundled example's day.
echo "== nightly run with the installed configuration"
state="$tmp/var/lib/loomtabulator"
mkdir -p "$state"
cp -a "$root/var/lib/loomtabulator/." "$state/"
metricsdir="$tmp/var/lib/prometheus/node-exporter"
mkdir -p "$metricsdir"
sed -e "s|/var/lib/loomtabulator|$state|g" -e "s|/var/lib/prometheus/node-exporter|$metricsdir|g" \
  "$etc_conf" >"$tmp/etc-loomtabulator.conf"
sed -e "s|^LOG=.*|LOG=\"$repo/examples/router.log\"|" \
    -e "s|^OPTIONS=.*|OPTIONS=\"-c $tmp/etc-loomtabulator.conf\"|" \
    "$root/etc/default/loomtabulator" >"$tmp/etc-default"
nightly="$root/usr/libexec/loomtabulator/nightly"
sed -e "s|/etc/default/loomtabulator|$tmp/etc-default|g" \
    -e "s|/var/lib/loomtabulator|$state|g" \
    -e "s|/var/lib/prometheus/node-exporter|$metricsdir|g" \
    -e "s|/usr/bin/loomtabulator|$bin|g" "$nightly" >"$tmp/nightly"
before=0
[[ -f $runlog ]] && before=$(stat -c %s "$runlog")
(cd / && sh "$tmp/nightly" 15.01.1999) >"$tmp/nightly.out" 2>"$tmp/nightly.err"
echo $? >"$tmp/nightly.rc"
tail -c +$((before + 1)) "$runlog" >"$tmp/nightly.runlog"
if [[ $(cat "$tmp/nightly.rc") -eq 0 ]]; then
  pass "nightly run of 15.01.1999 exits 0"
else
  fail "nightly run of 15.01.1999 exits $(cat "$tmp/nightly.rc")"
  show_run nightly
fi
check "nightly run prints nothing" test ! -s "$tmp/nightly.out" -a ! -s "$tmp/nightly.err"
check "nightly run: text report loomtabulator-15.01.1999.txt in the state directory" \
  grep -q "^End of the LOOMtabulator accounting reports$" "$state/loomtabulator-15.01.1999.txt"
check "nightly run: HTML report loomtabulator-15.01.1999.html in the state directory" \
  bash -c 'tail -n 1 "$1" | grep -q -x "</HTML>"' _ "$state/loomtabulator-15.01.1999.html"
check "nightly run: the day kept in history.sqlite" bash -c '
  test -s "$1" && "$2" --database "$1" --from 15.01.1999 --to 15.01.1999 >/dev/null' \
  _ "$state/history.sqlite" "$root/usr/bin/loomtabulator-history"
check "nightly run: its metrics in the node exporter's directory, the run a success" \
  grep -q '^loomtabulator_run_success{router="",period="15.01.1999"} 1$' \
  "$metricsdir/loomtabulator.prom"
check "nightly run: only the BRICK_NAME warning in the run log" bash -c '
  test "$(grep -c "^Warning" "$1")" -eq 1 && grep -q "^Warning: No BRICK_NAME defined" "$1" &&
  grep -q "^LOOMtabulator has ended the accounting-process at " "$1"' _ "$tmp/nightly.runlog"
# Without a day it takes the day before, the date as -d wants it.
printf '#!/bin/sh\nprintf "%%s\\n" "$@"\n' >"$tmp/args"
sed "s|$bin|sh $tmp/args|" "$tmp/nightly" >"$tmp/nightly-args"
check "nightly run without a day: -d the day before, then the logs of LOG" bash -c '
  test "$(sh "$1" | tr "\n" " ")" = "-c $2 -d $(date -d yesterday +%d.%m.%Y) $3 "' \
  _ "$tmp/nightly-args" "$tmp/etc-loomtabulator.conf" "$repo/examples/router.log"

# QUOTA: the month so far checked after the run; someone over the limit
# (status 3) still gives the metrics file, and the run's status.
sed -i 's|^QUOTA=.*|QUOTA="--over 1K"|' "$tmp/etc-default"
(cd / && sh "$tmp/nightly" 15.01.1999) >"$tmp/quota.out" 2>"$tmp/quota.err"
echo $? >"$tmp/quota.rc"
check "nightly run with QUOTA=\"--over 1K\" exits 0" test "$(cat "$tmp/quota.rc")" -eq 0
check "nightly run with QUOTA: the addresses over the limit in loomtabulator-quota.prom" \
  grep -q '^loomtabulator_history_over_limit_bytes{.*key="192\.168\.1\.' \
  "$metricsdir/loomtabulator-quota.prom"
check "nightly run with QUOTA: no new file left beside it" \
  bash -c '! ls -A "$1" | grep -q "^\.loomtabulator"' _ "$metricsdir"
sed -i 's|^QUOTA=.*|QUOTA=""|' "$tmp/etc-default"

# A report directory that is not there is named before the run.
cp "$tmp/etc-loomtabulator.conf" "$tmp/etc-loomtabulator.conf.orig"
echo "OUTPUT_HTML_FILENAME = $tmp/no-such-dir/traffic.html" >>"$tmp/etc-loomtabulator.conf"
(cd / && sh "$tmp/nightly" 15.01.1999) >"$tmp/nodir.out" 2>"$tmp/nodir.err"
check "nightly run: a report directory that does not exist is named, with its key" grep -q -x -F \
  "loomtabulator nightly: OUTPUT_HTML_FILENAME = $tmp/no-such-dir/traffic.html: the directory $tmp/no-such-dir does not exist" \
  "$tmp/nodir.err"
mv "$tmp/etc-loomtabulator.conf.orig" "$tmp/etc-loomtabulator.conf"

# --- The package in a real systemd ----------------------------------------------
echo "== the package in a real systemd (scripts/package-boot-test.sh)"
bash "$repo/scripts/package-boot-test.sh" "$deb" 2>&1 | tee "$tmp/boot.out"
boot_rc=${PIPESTATUS[0]}
passed=$((passed + $(grep -c '^PASS: ' "$tmp/boot.out")))
failed=$((failed + $(grep -c '^FAIL: ' "$tmp/boot.out")))
if [[ $boot_rc -ne 0 ]] && ! grep -q '^FAIL: ' "$tmp/boot.out"; then
  fail "scripts/package-boot-test.sh ended with status $boot_rc"
fi

echo
summary
