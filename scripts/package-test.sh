#!/usr/bin/env bash
# Builds the Debian package of loomtabulator with CPack, unpacks it into a
# temporary root with dpkg -x and checks its files, its control data, the
# manual pages and the installed binary on the bundled example.
#
# Usage: scripts/package-test.sh
# Needs: cmake, ninja, dpkg-dev (dpkg-shlibdeps), groff, man-db, file.
# The program appends to its fixed run log /var/log/loomtabulator.log, so
# the runs of the installed binary need write access there (run as root).
#
# Prints one line per check and ends with
#   package test: N passed, M failed
# The exit status is 0 only when every check passed.

set -u -o pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build-package"
runlog=/var/log/loomtabulator.log

passed=0
failed=0
pass() { passed=$((passed + 1)); printf 'PASS: %s\n' "$1"; }
fail() { failed=$((failed + 1)); printf 'FAIL: %s\n' "$1"; }
# check DESCRIPTION COMMAND...: passes when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
summary() {
  printf 'package test: %d passed, %d failed\n' "$passed" "$failed"
  [[ $failed -eq 0 ]]
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/loom-package-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# --- Build and package -----------------------------------------------------
echo "== building Release into $build"
if cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DLOOM_BUILD_TESTS=OFF -DLOOM_SANITIZE=OFF >"$tmp/cmake.log" 2>&1 &&
   ninja -C "$build" >"$tmp/ninja.log" 2>&1; then
  pass "Release build"
else
  fail "Release build (see the output below)"
  tail -n 40 "$tmp/cmake.log" "$tmp/ninja.log" 2>/dev/null
  summary
  exit 1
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
check "nothing under /etc" test ! -e "$root/etc"
check "no conffiles" bash -c '! dpkg-deb --ctrl-tarfile "$1" | tar -t | grep -q conffiles' _ "$deb"

unexpected=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' |
  grep -v -E '^/(usr/?|usr/bin/?|usr/share/?|usr/share/man/?|usr/share/man/man[15]/?|usr/share/doc/?|usr/share/doc/loomtabulator/?)$' |
  grep -v -x -E '/usr/bin/loomtabulator|/usr/share/man/man1/loomtabulator\.1\.gz|/usr/share/man/man5/loomtabulator\.conf\.5\.gz|/usr/share/doc/loomtabulator/loomtabulator\.conf\.sample|/usr/share/doc/loomtabulator/copyright' || true)
if [[ -z $unexpected ]]; then
  pass "no other files in the package"
else
  fail "unexpected files in the package: $(echo $unexpected)"
fi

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

echo
summary
