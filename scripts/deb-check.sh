#!/usr/bin/env bash
# Checks a built package on this machine, as root: shows its control fields,
# installs it, runs the installed suite from /usr/bin in a scratch directory,
# removes it, and checks that none of its files remain. Not part of
# `make test`: it changes the system. Refuses to run when vorn-acceptance is
# installed already.
#
# Usage: scripts/deb-check.sh [build/packages/vorn-acceptance_*.deb]
set -euo pipefail

deb=${1:-$(ls build/packages/vorn-acceptance_*.deb | tail -n 1)}
[ "$(id -u)" -eq 0 ] || { echo "deb-check: run as root (dpkg -i / -r)" >&2; exit 1; }
if dpkg-query -W -f='${Status}' vorn-acceptance 2>/dev/null | grep -q "install ok installed"; then
  echo "deb-check: vorn-acceptance is installed already; remove it first" >&2
  exit 1
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

echo "== dpkg-deb -I $deb"
dpkg-deb -I "$deb"
echo "== dpkg -i"
dpkg -i "$deb"
trap 'dpkg -r vorn-acceptance >/dev/null 2>&1 || true' EXIT

echo "== dpkg -L vorn-acceptance"
files=$(dpkg -L vorn-acceptance)
echo "$files"

echo "== vorn on PATH: $(command -v vorn || echo none)"
[ "$(command -v vorn-acceptance)" = /usr/bin/vorn-acceptance ] || fail "vorn-acceptance is not /usr/bin/vorn-acceptance"
if command -v vorn >/dev/null && [ "$(command -v vorn)" = /usr/bin/vorn ]; then fail "the package puts vorn on PATH"; fi

scratch=$(mktemp -d)
echo "== vorn-acceptance --show-output, from $scratch"
status=0
out=$(cd "$scratch" && env -u VORN_TOOL vorn-acceptance --color never --show-output 2>&1) || status=$?
echo "$out" | tail -n 4
rm -rf "$scratch"
[ "$status" -eq 0 ] || fail "installed suite exited $status"
grep -q "16 passed; 0 failed" <<<"$out" || fail "not all 16 cases passed"
if grep -q "missing\." <<<"$out"; then fail "the installed reference block was not found"; fi
vorn-acceptance --version 2>/dev/null && echo "(--version ok)" || echo "(no --version yet)"
for page in vorn-acceptance vorn; do
  warnings=$(man --warnings "$page" 2>&1 >/dev/null) || fail "man $page failed"
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
done

echo "== dpkg -r"
dpkg -r vorn-acceptance
trap - EXIT
left=0
while IFS= read -r path; do
  [ "$path" = /. ] && continue
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == *vorn-acceptance* ]]; }; then
    fail "left behind: $path"
    left=$((left + 1))
  fi
done <<<"$files"
echo "files listed: $(grep -c . <<<"$files"), left behind after dpkg -r: $left"
state=$(dpkg-query -W -f='${Status}' vorn-acceptance 2>/dev/null || true)
echo "package state after dpkg -r: ${state:-unknown to dpkg}"
case "$state" in *" installed" | *config-files*) fail "still installed: $state" ;; esac

if [ "$failures" -ne 0 ]; then
  echo "deb-check: $failures check(s) failed" >&2
  exit 1
fi
echo "deb-check: ok"
