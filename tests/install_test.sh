#!/usr/bin/env bash
# The installed suite, as a user of the package meets it: `cmake --install
# --strip` (the README's command) into a temporary prefix, then the suite run
# with no arguments from / must find its bundled reference tool and its own
# copy of the reference block, and pass; also once the prefix has been moved
# elsewhere. A reference file in the working directory still wins over the
# installed copy. The executables are stripped; the man pages render without
# warnings and hold what a user looks up.
#
# Usage: install_test.sh CMAKE BUILD_DIR
set -euo pipefail

cmake=$1
build=$2
# shellcheck source=tests/check.sh
source "$(dirname "$0")/check.sh"

reference=version_changelog_block_reference.txt
note_prefix="NOTE: reference file at"

# Runs the suite at $1 from directory $2 with the remaining arguments; keeps
# stdout and stderr together in $out and the exit status in $status. Nothing
# of the developer's environment chooses the tool.
run_suite() {
  local suite=$1 dir=$2
  shift 2
  status=0
  out=$(cd "$dir" && env -u VORN_TOOL TMPDIR="$tmp/sandboxes" "$suite" --color never "$@" 2>&1) || status=$?
}

"$cmake" --install "$build" --prefix "$tmp/prefix" --strip >/dev/null

# --- Layout: exactly these files, and no `vorn` on a PATH directory ---------
expected="./bin/vorn-acceptance
./libexec/vorn-acceptance/vorn
./share/doc/vorn-acceptance/README.md
./share/doc/vorn-acceptance/cases.md
./share/doc/vorn-acceptance/copyright
./share/lintian/overrides/vorn-acceptance
./share/man/man1/vorn-acceptance.1.gz
./share/man/man1/vorn.1.gz
./share/vorn-acceptance/$reference"
actual=$(cd "$tmp/prefix" && find . -type f -o -type l | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ from the layout:"$'\n'"$actual"
for exe in bin/vorn-acceptance libexec/vorn-acceptance/vorn; do
  [ -x "$tmp/prefix/$exe" ] || fail "$exe is not executable"
  file -b "$tmp/prefix/$exe" | grep -q ", stripped" || fail "$exe is not stripped: $(file -b "$tmp/prefix/$exe")"
done

# --- The installed suite, no arguments, from another directory --------------
mkdir -p "$tmp/sandboxes" "$tmp/elsewhere"
check_full_run() {
  local what=$1
  [ "$status" -eq 0 ] || fail "$what: exit status $status"$'\n'"$out"
  grep -q "test result: ok. 16 passed; 0 failed;" <<<"$out" || fail "$what: not all 16 cases passed"$'\n'"$out"
  if grep -q "missing\." <<<"$out"; then fail "$what: the reference block was not found"$'\n'"$out"; fi
  [ -z "$(ls -A "$tmp/sandboxes")" ] || fail "$what: sandboxes left behind"
}
run_suite "$tmp/prefix/bin/vorn-acceptance" / --show-output
check_full_run "installed suite"

# --- Relocated: the suite finds its files relative to its executable --------
mkdir -p "$tmp/moved"
mv "$tmp/prefix" "$tmp/moved/usr"
run_suite "$tmp/moved/usr/bin/vorn-acceptance" "$tmp/elsewhere" --nocapture
check_full_run "moved install"

# --- Which reference file is compared with, and which one the note names ----
# A copy with one character changed, in the working directory or installed.
stale() { sed 's/1\.10\.9/1.10.8/' "$1" >"$2"; }
installed_copy="$tmp/moved/usr/share/vorn-acceptance/$reference"
mkdir -p "$tmp/with-own/tests/fixtures"
stale "$installed_copy" "$tmp/with-own/tests/fixtures/$reference"
cmp -s "$installed_copy" "$tmp/with-own/tests/fixtures/$reference" && fail "the stale copy is not stale"

reference_case() { run_suite "$tmp/moved/usr/bin/vorn-acceptance" "$1" --show-output --exact block_reason_matches_reference_invariants; }
expect_note() {
  local what=$1 note=$2
  [ "$status" -eq 0 ] || fail "$what: exit status $status"$'\n'"$out"
  [ "$(grep -c "$note_prefix" <<<"$out")" -eq 1 ] && grep -qF "$note" <<<"$out" ||
    fail "$what: expected exactly the note '$note'"$'\n'"$out"
}

# The working directory's file comes first, even beside an installed copy.
reference_case "$tmp/with-own"
expect_note "working-directory reference" "$note_prefix tests/fixtures/$reference differs from live output."

# Without one, the installed copy is read; the note names it.
cp "$tmp/with-own/tests/fixtures/$reference" "$installed_copy"
reference_case "$tmp/elsewhere"
expect_note "installed reference" "$note_prefix $tmp/moved/usr/share/vorn-acceptance/$reference differs from live output."

# Neither: the note names the working-directory path, as in a build tree.
rm "$installed_copy"
reference_case "$tmp/elsewhere"
expect_note "no reference" "$note_prefix tests/fixtures/$reference missing."

# --- Man pages ---------------------------------------------------------------
for page in "$tmp"/moved/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
  [ -z "$warnings" ] || fail "man -l $(basename "$page") warns:"$'\n'"$warnings"
done
# What a reader looks up: the sections and entries by name, rendered.
page_text() { MANWIDTH=200 man -l "$tmp/moved/usr/share/man/man1/$1.1.gz" 2>/dev/null | col -b; }
suite_page=$(page_text vorn-acceptance)
for wanted in "EXIT STATUS" "ENVIRONMENT" "--nocapture" "VORN_TOOL" "TMPDIR" "NO_COLOR" "101" "killed by a signal"; do
  grep -qF -- "$wanted" <<<"$suite_page" || fail "man vorn-acceptance does not mention $wanted"
done
tool_page=$(page_text vorn)
if grep -qF "vorn: announces" <<<"$tool_page"; then fail "man vorn has the help's title line in its text"; fi

finish "installed suite: layout, stripped, runs from / and after a move, reference lookup, man pages: ok"
