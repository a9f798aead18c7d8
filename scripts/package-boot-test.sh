#!/usr/bin/env bash
# The Debian package in a real systemd: boots a Debian 12 container
# (systemd-nspawn --boot) from a cached debootstrap root, installs the
# package with apt and does what an administrator does, checking each
# step: set the router and its networks in /etc/loomtabulator.conf, enable
# the timer, start the nightly run (no run log made by hand), rotate the
# run log with the package's logrotate file and run again, find an
# unwritable report directory named and mend it with a drop-in, check a
# quota after the nightly run, remove and install again, keep the history
# on the container's own PostgreSQL server with a catch-up run at boot,
# and purge.
#
# Usage: scripts/package-boot-test.sh DEB
#        scripts/package-boot-test.sh --prepare   (only makes the cached root)
# Run by scripts/package-test.sh; needs root (with the capabilities to
# mount and to make namespaces), debootstrap, systemd-nspawn (package
# systemd-container) and nsenter.
#
# The root is made once by debootstrap (Debian's packages only: minbase,
# systemd, dbus, logrotate, postgresql and the package's dependencies, from
# deb.debian.org or LOOM_TEST_MIRROR) and kept in
# /var/cache/loomtabulator-test (or LOOM_TEST_CACHE), named by its package
# list (about 9 minutes the first time, mostly downloads); later runs boot a copy-on-write view of it (overlayfs), so the
# cache stays as it was made. The container has no network but its own
# loopback: nothing it does leaves the machine.
#
# Prints a PASS or FAIL line per check and ends with
#   package boot test: N passed, M failed
# A container that cannot be made or booted is a FAIL, never a skip.

set -u -o pipefail

prepare_only=0
if [[ $# -eq 1 && $1 == --prepare ]]; then
  prepare_only=1
  deb=
elif [[ $# -eq 1 && -f $1 ]]; then
  deb=$(realpath "$1")
else
  echo "usage: scripts/package-boot-test.sh DEB | --prepare" >&2
  exit 2
fi
cache=${LOOM_TEST_CACHE:-/var/cache/loomtabulator-test}
mirror=${LOOM_TEST_MIRROR:-http://deb.debian.org/debian}
suite=bookworm

check_name="package boot test"
# shellcheck source=scripts/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# give_up WHY: the checks cannot go on.
give_up() {
  fail "$1"
  summary
  exit 1
}
note() { printf '   %s\n' "$*"; }
# quiet COMMAND...: COMMAND with its output thrown away.
quiet() { "$@" >/dev/null 2>&1; }
# fails COMMAND...: passes when COMMAND fails.
fails() { ! "$@"; }
# says REGEX COMMAND...: passes when a line COMMAND prints matches REGEX.
says() {
  local regex=$1
  shift
  "$@" 2>/dev/null | grep -q -E -- "$regex"
}
indent() { sed 's/^/     /'; }

if [[ $(id -u) -ne 0 ]]; then
  give_up "the boot test needs root (mounts and namespaces of its own)"
fi
for tool in debootstrap:debootstrap systemd-nspawn:systemd-container nsenter:util-linux \
            flock:util-linux; do
  command -v "${tool%%:*}" >/dev/null ||
    give_up "${tool%%:*} is not installed (package ${tool#*:})"
done

# --- The cached root ----------------------------------------------------------
# The package's dependencies are installed with the root, so apt installs
# the package inside without a network.
# The libraries the program links are named here too, so that --prepare
# (run by scripts/test.sh beside the build, before there is a package)
# makes the very root the package's test then finds.
libraries="libbz2-1.0 libc6 libgcc-s1 libisal2 liblzma5 libpq5 libre2-9 libsqlite3-0
           libstdc++6 libzstd1 zlib1g"
depends=
[[ -n $deb ]] && depends=$(dpkg-deb -f "$deb" Depends)
pkgs=$( { printf '%s\n' systemd systemd-sysv dbus logrotate postgresql $libraries
          tr ',' '\n' <<<"$depends" | sed -e 's/|.*//' -e 's/(.*)//' -e 's/[[:space:]]//g'; } |
        sed '/^$/d' | sort -u)
# The recipe's own version: raise it when the making of the root changes.
recipe=1
key=$(printf '%s\n' "$suite" "$mirror" "$recipe" "$pkgs" | sha256sum | cut -c1-12)
rootfs="$cache/$suite-$key"

# discard DIR: removes a root, first unmounting what a debootstrap that
# was stopped may have left mounted in it (/proc, /sys).
discard() {
  local m
  for m in $(awk -v d="$1/" 'index($5, d) == 1 {print $5}' /proc/self/mountinfo | sort -r); do
    umount -l "$m"
  done
  rm -rf --one-file-system "$1"
}

mkdir -p "$cache"
exec 9>"$cache/lock"
if ! flock -w 1800 9; then
  give_up "the cache $cache is locked by another run for more than 30 minutes"
fi
if [[ ! -f $rootfs/.complete ]]; then
  echo "== making the root $rootfs (debootstrap $suite, minbase and $(wc -l <<<"$pkgs") packages)"
  discard "$rootfs.new"
  started=$SECONDS
  # The packages downloaded are kept in $cache/debs: a root of another
  # package list fetches only what is new.
  mkdir -p "$cache/debs"
  if ! timeout 1500 debootstrap --variant=minbase --include="$(paste -s -d, <<<"$pkgs")" \
        --cache-dir="$cache/debs" "$suite" "$rootfs.new" "$mirror" \
        >"$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log" | indent
    discard "$rootfs.new"
    give_up "debootstrap $suite into $rootfs.new (log: $cache/debootstrap.log)"
  fi
  echo loomtest >"$rootfs.new/etc/hostname"
  # Each boot gets a machine ID of its own.
  : >"$rootfs.new/etc/machine-id"
  rm -f "$rootfs.new"/var/cache/apt/archives/*.deb
  touch "$rootfs.new/.complete"
  mv "$rootfs.new" "$rootfs"
  # Roots of other package lists are of no more use.
  for old in "$cache/$suite"-*; do
    [[ $old == "$rootfs" ]] || discard "$old"
  done
  pass "root made by debootstrap in $((SECONDS - started)) s"
else
  pass "cached root $rootfs"
fi
flock -u 9
if [[ $prepare_only -eq 1 ]]; then
  summary
  exit
fi

# --- The container ------------------------------------------------------------
work=$(mktemp -d /var/tmp/loom-boot-test.XXXXXX)
ct="$work/root"
mkdir -p "$work/upper" "$work/ovl" "$ct"
nspawn_pid=
ct_pid=
cleanup() {
  if [[ -n $nspawn_pid ]] && kill -0 "$nspawn_pid" 2>/dev/null; then
    kill -TERM "$nspawn_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$nspawn_pid" 2>/dev/null
    wait "$nspawn_pid" 2>/dev/null
  fi
  mountpoint -q "$ct" && umount "$ct"
  rm -rf "$work"
}
trap cleanup EXIT
if mount -t overlay overlay -o "lowerdir=$rootfs,upperdir=$work/upper,workdir=$work/ovl" "$ct" \
     2>"$work/mount.err"; then
  pass "a copy-on-write view of the root (overlayfs)"
else
  note "no overlayfs ($(cat "$work/mount.err")): copying the root"
  cp -a "$rootfs/." "$ct/" || give_up "copy of the root $rootfs"
fi
cp "$deb" "$ct/var/tmp/loomtabulator.deb"

boots=0
# boot: starts the container and waits (up to 90 s) until its systemd has
# finished starting up. The container's PID 1 is found as nspawn's
# descendant whose PID in its own namespace is 1.
boot() {
  boots=$((boots + 1))
  console="$work/console.$boots"
  systemd-nspawn --quiet --boot --register=no --keep-unit --private-network \
    --console=read-only --machine=loomtest --directory="$ct" </dev/null >"$console" 2>&1 &
  nspawn_pid=$!
  ct_pid=
  local deadline=$((SECONDS + 30)) p
  while [[ -z $ct_pid && $SECONDS -lt $deadline ]]; do
    kill -0 "$nspawn_pid" 2>/dev/null || break
    for p in $(pgrep -P "$nspawn_pid") $(for k in $(pgrep -P "$nspawn_pid"); do pgrep -P "$k"; done); do
      if grep -q -P '^NSpid:\t\d+\t1$' "/proc/$p/status" 2>/dev/null; then ct_pid=$p; break; fi
    done
    [[ -n $ct_pid ]] || sleep 0.2
  done
  if [[ -z $ct_pid ]]; then
    note "systemd-nspawn said:"
    tail -n 30 "$console" | indent
    return 1
  fi
  # Until systemd listens on its socket, systemctl cannot connect.
  local state
  deadline=$((SECONDS + 90))
  while :; do
    state=$(in_ct 90 systemctl is-system-running --wait 2>&1)
    [[ $state == *"Failed to connect"* && $SECONDS -lt $deadline ]] || break
    sleep 0.2
  done
  if [[ $state != running && $state != degraded ]]; then
    note "systemctl is-system-running: $state; the console said:"
    tail -n 30 "$console" | indent
    return 1
  fi
  if [[ $state == degraded ]]; then
    note "degraded: $(in_ct 10 systemctl --failed --no-legend --plain | awk '{print $1}' | tr '\n' ' ')"
  fi
}
# halt: powers the container off and waits (up to 60 s) for nspawn to end.
halt() {
  in_ct 30 systemctl poweroff >/dev/null 2>&1
  local deadline=$((SECONDS + 60))
  while kill -0 "$nspawn_pid" 2>/dev/null && [[ $SECONDS -lt $deadline ]]; do sleep 0.2; done
  if kill -0 "$nspawn_pid" 2>/dev/null; then
    note "the container did not power off within 60 s: ended"
    kill -KILL "$nspawn_pid" 2>/dev/null
  fi
  wait "$nspawn_pid" 2>/dev/null
  nspawn_pid=
}
# in_ct SECONDS COMMAND...: runs COMMAND in the container as root, in a
# clean environment, for at most SECONDS.
in_ct() {
  local limit=$1
  shift
  timeout "$limit" nsenter --target "$ct_pid" --mount --uts --ipc --net --pid --cgroup \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
    DEBIAN_FRONTEND=noninteractive SYSTEMD_PAGER= "$@"
}
# service_status: Result and ExecMainStatus of the last nightly run.
service_status() {
  in_ct 10 systemctl show -P Result loomtabulator.service | tr '\n' ' '
  in_ct 10 systemctl show -P ExecMainStatus loomtabulator.service
}
# start_service: one nightly run now; passes when it succeeded.
start_service() {
  in_ct 180 systemctl start loomtabulator.service 2>"$work/start.err" &&
    [[ $(service_status) == "success 0" ]]
}
show_journal() {
  note "$(service_status | sed 's/^/result and status: /')"
  in_ct 10 journalctl -q -b -u loomtabulator.service -o cat -n 20 | indent
}

echo "== booting Debian $suite with systemd-nspawn --boot"
started=$SECONDS
if ! boot; then
  give_up "the container does not boot (systemd-nspawn --boot --register=no --keep-unit: needs root with every capability and cgroups)"
fi
pass "the container boots: $(in_ct 10 systemctl --version | head -n 1) in $((SECONDS - started)) s"

# --- Install and configure as the administrator does ----------------------------
echo "== install with apt, edit /etc/loomtabulator.conf, enable the timer"
if in_ct 300 apt-get install -y -q /var/tmp/loomtabulator.deb >"$work/apt.out" 2>&1; then
  pass "apt-get install ./$(basename "$deb")"
else
  indent <"$work/apt.out" | tail -n 20
  give_up "apt-get install ./$(basename "$deb")"
fi

# Yesterday's lines of the bundled example's router gw1: the day the
# nightly run reports on.
day=$(in_ct 10 date -d "$(in_ct 10 date +%F) 12:00 1 day ago" +%d.%m.%Y)
syslog_day=$(in_ct 10 date -d "$(in_ct 10 date +%F) 12:00 1 day ago" '+%b %e')
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
grep '^Jan 15 ' "$repo/examples/router.log" |
  sed -e "s/^Jan 15 /$syslog_day /" -e "s/15\.01\.1999/$day/g" >"$ct/var/log/brick.log"
note "the day before: $day, $(wc -l <"$ct/var/log/brick.log") lines in /var/log/brick.log"

# Only the router and its networks.
conf="$ct/etc/loomtabulator.conf"
sed -i -e 's|^#BRICK_NAME = gw1$|BRICK_NAME = gw1|' \
       -e 's|^NETS_TO_ACCOUNT = .*|NETS_TO_ACCOUNT = 192.168.1.0/24|' "$conf"
check "the configuration names the router and its networks" bash -c '
  grep -q -x "BRICK_NAME = gw1" "$1" && grep -q -x "NETS_TO_ACCOUNT = 192.168.1.0/24" "$1"' _ "$conf"
check "no run log before the first run" test ! -e "$ct/var/log/loomtabulator.log"
check "systemctl enable --now loomtabulator.timer" \
  in_ct 30 systemctl enable --now loomtabulator.timer -q
check "the timer is active" in_ct 10 systemctl is-active -q loomtabulator.timer

# --- The first nightly run -------------------------------------------------------
echo "== systemctl start loomtabulator.service"
state="$ct/var/lib/loomtabulator"
metrics="$ct/var/lib/prometheus/node-exporter"
if start_service; then
  pass "the first run succeeds (no run log before it)"
else
  fail "the first run: $(cat "$work/start.err")"
  show_journal
fi
check "the text report of $day" \
  grep -q "^End of the LOOMtabulator accounting reports$" "$state/loomtabulator-$day.txt"
check "the HTML report of $day" \
  bash -c 'tail -n 1 "$1" | grep -q -x "</HTML>"' _ "$state/loomtabulator-$day.html"
check "the history holds $day (loomtabulator-history -c /etc/loomtabulator.conf)" \
  quiet in_ct 30 loomtabulator-history -c /etc/loomtabulator.conf --from "$day" --to "$day"
check "the metrics: the run of gw1 on $day a success" \
  grep -q "^loomtabulator_run_success{router=\"gw1\",period=\"$day\"} 1$" "$metrics/loomtabulator.prom"
check "the run log: one block, no warning" bash -c '
  test "$(grep -c "^LOOMtabulator is starting the accounting-process at " "$1")" -eq 1 &&
  ! grep -q "^Warning" "$1" && tail -n 1 "$1" | grep -q -x -- "-\{79\}"' \
  _ "$ct/var/log/loomtabulator.log"

# --- logrotate ------------------------------------------------------------------
echo "== logrotate -f /etc/logrotate.d/loomtabulator, then another run"
if in_ct 60 logrotate -f /etc/logrotate.d/loomtabulator >"$work/logrotate.out" 2>&1; then
  pass "logrotate -f /etc/logrotate.d/loomtabulator"
else
  fail "logrotate -f /etc/logrotate.d/loomtabulator:"
  indent <"$work/logrotate.out"
fi
check "the rotated run log is compressed" test -s "$ct/var/log/loomtabulator.log.1.gz"
check "a new, empty run log at once (create)" bash -c 'test -f "$1" -a ! -s "$1"' \
  _ "$ct/var/log/loomtabulator.log"
if start_service; then
  pass "the run after the rotation succeeds"
else
  fail "the run after the rotation: $(cat "$work/start.err")"
  show_journal
fi
check "the new run log holds that run's block" bash -c '
  test "$(grep -c "^LOOMtabulator is starting the accounting-process at " "$1")" -eq 1 &&
  grep -q "^LOOMtabulator has ended the accounting-process at " "$1"' \
  _ "$ct/var/log/loomtabulator.log"

# --- A report directory outside the sandbox ---------------------------------------
echo "== a report in /srv/www/traffic: the nightly script names it, a drop-in mends it"
mkdir -p "$ct/srv/www/traffic"
echo "OUTPUT_HTML_FILENAME = /srv/www/traffic/traffic.html" >>"$conf"
if start_service; then
  fail "a run writing to /srv/www/traffic without a drop-in succeeds"
else
  pass "a run writing to /srv/www/traffic without a drop-in fails"
fi
check "the journal names the directory, the key and the read-only file system" \
  says "OUTPUT_HTML_FILENAME = /srv/www/traffic/traffic\.html: cannot write in /srv/www/traffic: Read-only file system: .*ReadWritePaths=/srv/www/traffic$" \
  in_ct 10 journalctl -q -b -u loomtabulator.service -o cat
mkdir -p "$ct/etc/systemd/system/loomtabulator.service.d"
printf '[Service]\nReadWritePaths=/srv/www/traffic\n' \
  >"$ct/etc/systemd/system/loomtabulator.service.d/override.conf"
in_ct 30 systemctl daemon-reload
if start_service; then
  pass "with the drop-in ReadWritePaths=/srv/www/traffic the run succeeds"
else
  fail "with the drop-in the run: $(cat "$work/start.err")"
  show_journal
fi
check "the HTML report in /srv/www/traffic" \
  bash -c 'tail -n 1 "$1" | grep -q -x "</HTML>"' _ "$ct/srv/www/traffic/traffic.html"

# --- The quota check after the nightly run ------------------------------------------
echo "== QUOTA in /etc/default/loomtabulator: a host over the limit"
sed -i 's|^QUOTA=.*|QUOTA="--over 1K"|' "$ct/etc/default/loomtabulator"
if start_service; then
  pass "a run with a quota check that finds someone over the limit succeeds"
else
  fail "the run with a quota check: $(cat "$work/start.err")"
  show_journal
fi
check "the quota metrics in the node exporter's directory, with who is over" bash -c '
  grep -q "^loomtabulator_history_over_limit_bytes{" "$1" && ! ls -A "$(dirname "$1")" | grep -q "^\.loomtabulator"' \
  _ "$metrics/loomtabulator-quota.prom"

# --- apt remove and install again --------------------------------------------------
echo "== apt-get remove, then install again"
check "apt-get remove loomtabulator" quiet in_ct 120 apt-get remove -y -q loomtabulator
check "the timer is stopped after the remove" \
  fails in_ct 10 systemctl is-active -q loomtabulator.timer
check "apt-get install again" quiet in_ct 120 apt-get install -y -q /var/tmp/loomtabulator.deb
check "the timer, still enabled, runs again at once" \
  in_ct 10 systemctl is-active -q loomtabulator.timer

# --- The history on this machine's PostgreSQL, a catch-up run at boot -----------------
echo "== HISTORY_DATABASE on the container's PostgreSQL; a night missed, caught up at boot"
if in_ct 60 runuser -u postgres -- psql -q -v ON_ERROR_STOP=1 \
     -c "CREATE ROLE loom LOGIN PASSWORD 'loom-secret'" -c "CREATE DATABASE traffic OWNER loom" \
     >"$work/psql.out" 2>&1; then
  pass "runuser -u postgres -- psql: the role loom and the database traffic"
else
  fail "psql as postgres:"
  indent <"$work/psql.out"
fi
# The password where the service finds it: PGPASSFILE of /etc/default/loomtabulator.
install -m 0600 /dev/null "$ct/etc/loomtabulator.pgpass"
echo "localhost:5432:traffic:loom:loom-secret" >"$ct/etc/loomtabulator.pgpass"
sed -i 's|^HISTORY_DATABASE = .*|HISTORY_DATABASE = postgresql://loom@localhost/traffic|' "$conf"
halt
# A server slow to start (as on a big or busy machine): the catch-up run
# must wait for it, not find it still starting.
mkdir -p "$ct/etc/systemd/system/postgresql@.service.d"
printf '[Service]\nExecStartPre=/bin/sleep 3\n' >"$ct/etc/systemd/system/postgresql@.service.d/slow.conf"
# The timer last ran two days ago: at boot it catches the night up.
mkdir -p "$ct/var/lib/systemd/timers"
touch -d "2 days ago" "$ct/var/lib/systemd/timers/stamp-loomtabulator.timer"
started=$SECONDS
if ! boot; then
  give_up "the container does not boot a second time"
fi
pass "the container boots again in $((SECONDS - started)) s"
# Wait (up to 120 s) for the catch-up run to end.
deadline=$((SECONDS + 120))
while [[ $SECONDS -lt $deadline ]]; do
  [[ $(in_ct 10 systemctl show -P ExecMainExitTimestampMonotonic loomtabulator.service) =~ ^[1-9] ]] &&
    [[ $(in_ct 10 systemctl show -P ActiveState loomtabulator.service) != activating ]] && break
  sleep 0.5
done
if [[ $(service_status) == "success 0" ]]; then
  pass "the catch-up run at boot succeeds"
else
  fail "the catch-up run at boot"
  show_journal
fi
check "the generator's drop-in orders it after postgresql.service" \
  says "^After=.*postgresql\.service" in_ct 10 systemctl show -p After loomtabulator.service
check "the catch-up run stored $day on the server (password from /etc/loomtabulator.pgpass)" \
  quiet in_ct 30 env PGPASSFILE=/etc/loomtabulator.pgpass \
  loomtabulator-history --database postgresql://loom@localhost/traffic --from "$day" --to "$day"

# --- Purge ---------------------------------------------------------------------------
echo "== apt-get purge"
check "apt-get purge loomtabulator" quiet in_ct 120 apt-get purge -y -q loomtabulator
check "no metrics file left in the node exporter's directory" bash -c '
  ! ls -A "$1" 2>/dev/null | grep -q "loomtabulator"' _ "$metrics"
check "no run log left" bash -c '! ls "$1"/loomtabulator.log* >/dev/null 2>&1' _ "$ct/var/log"
check "the reports and the history stay" test -s "$state/loomtabulator-$day.txt"
halt

summary
