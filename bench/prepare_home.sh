#!/usr/bin/env bash
# prepare_home.sh HOME KIND: resets HOME to the state one benchmarked run
# starts from. hyperfine runs it (untimed) before every run of a command.
#
# KIND        what HOME holds
# equal       perch, changelog, sentinel 1.10.10 (the running version)
# first       perch, changelog, no sentinel
# mismatch    perch, changelog, sentinel 1.10.9
# no-perch    changelog, sentinel 1.10.9, no perch registry
# remind      sentinel 1.10.10 only
# bare        nothing
#
# The perch is `vornery/test-vorn`: an empty `ready` file and an `info.json`
# naming the session "test-session", the one in the benchmark's hook input.
set -eu
home=$1
kind=$2
here=$(dirname "$0")

rm -rf "$home"
mkdir -p "$home"

perch() {
  mkdir -p "$home/vornery/test-vorn"
  : >"$home/vornery/test-vorn/ready"
  printf '%s' '{"vorn_id":"test-vorn","started":"2026-05-17 00:00:00 PDT","pid":1,"parent_pid":1,"mode":"listen","session_id":"test-session","state":"listener","project_history":[]}' \
    >"$home/vornery/test-vorn/info.json"
}
changelog() { cp "$here/CHANGELOG.md" "$home/CHANGELOG.md"; }
sentinel() { printf '{"version":"%s"}' "$1" >"$home/last-seen-version.json"; }

case $kind in
  equal) perch; changelog; sentinel 1.10.10 ;;
  first) perch; changelog ;;
  mismatch) perch; changelog; sentinel 1.10.9 ;;
  no-perch) changelog; sentinel 1.10.9 ;;
  remind) sentinel 1.10.10 ;;
  bare) ;;
  *) echo "prepare_home.sh: unknown kind $kind" >&2; exit 2 ;;
esac
