# The PASS/FAIL lines of the package tests, sourced by
# scripts/package-test.sh and scripts/package-boot-test.sh. The sourcing
# script sets check_name ("package test"), which its summary line names.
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
# summary: the counts; true only when every check passed.
summary() {
  printf '%s: %d passed, %d failed\n' "$check_name" "$passed" "$failed"
  [[ $failed -eq 0 ]]
}
