// The suite against deliberately broken tools. Each row wraps the real
// reference tool in a small bash script that puts one fault around it, runs
// the whole suite with that script as the tool, and pins down exactly which
// cases fail and with what message. A row whose fault the suite misses, or
// one where a correct behaviour is rejected, fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e_support.h"

namespace e2e {
namespace {

// Names of the cases, short enough for a table.
const std::string_view kFirstInstall = case_names()[0];
const std::string_view kSingleStep = case_names()[1];
const std::string_view kMultiStep = case_names()[2];
const std::string_view kEqual = case_names()[3];
const std::string_view kEchoGuard = case_names()[4];
const std::string_view kNoPerch = case_names()[5];
const std::string_view kStopHookActive = case_names()[6];
const std::string_view kRollback = case_names()[7];
const std::string_view kMissingArg = case_names()[8];
const std::string_view kNonSemver = case_names()[9];
const std::string_view kMalformed = case_names()[10];
const std::string_view kReference = case_names()[11];
const std::string_view kEarlyReturn = case_names()[12];
const std::string_view kStopHookStdout = case_names()[13];
const std::string_view kSelfSpool = case_names()[14];
const std::string_view kFloor = case_names()[15];

/// What the failure section of one case must show. `{TMP}` in a needle
/// stands for the private temporary directory the sandboxes go to.
struct Expect {
  std::vector<std::string> needles;
  bool exact = false;  ///< the section is exactly the one needle (line feeds at the end aside)
};
Expect has(std::vector<std::string> needles) { return {std::move(needles), false}; }
Expect is(std::string text) { return {{std::move(text)}, true}; }

struct Fault {
  std::string_view name;
  /// Bash, run after the common prelude below.
  std::string_view script;
  std::map<std::string_view, Expect> failing;
  std::vector<std::string> extra_args = {};
};

// Every broken tool starts with this. The hook input (or nothing, for
// version-remind) is read into $input; `real` runs the reference tool on it.
constexpr std::string_view kPrelude = R"sh(#!/bin/bash
real_vorn='@VORN@'
input=$(cat)
sentinel="$ZEM_HOME/last-seen-version.json"
vornery="$ZEM_HOME/vornery"
real() { printf '%s' "$input" | "$real_vorn" "$@"; }
is_hook() { [ "$1" = hook-idle ]; }
# Runs one SQL text on every spool the run left; a failure shows as exit 90.
each_spool() {
  local db
  for db in "$vornery"/*/spool.db; do
    [ -f "$db" ] || continue
    sqlite3 -batch "$db" "$1" || exit 90
  done
}
is_usable_sentinel() { [[ "$1" =~ ^\{\"version\":\"[0-9]+\.[0-9]+\.[0-9]+\"\}$ ]]; }
old_sentinel=$(cat "$sentinel" 2>/dev/null)
)sh";

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEmDash = "\xE2\x80\x94";       // U+2014

std::string s(std::string_view text) { return std::string(text); }

// Printed by the chatty tool: "vorn ", a lone 0xFF, a 3-byte sequence cut
// short, " idle".
const std::string kBanner = "vorn " + s(kReplacement) + s(kReplacement) + " idle\n";

// A message shows the first and the last 2048 bytes of a stream and counts
// what it left out between them.
const std::string kStderrFlood =
    "<" + std::string(2047, 'x') + "\n[... 195906 bytes left out]\n" + std::string(2047, 'x') + ">";

// Control characters as the report shows them: visible, never raw.
const std::string kEscapes = "\\x1b[2J\\x1b]0;owned\\x07\\x0d";
const std::string kStdoutFlood =
    std::string(2048, 'y') + "\n[... 295904 bytes left out]\n" + std::string(2048, 'y');

// Names the row in test output instead of dumping its bytes.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

/// The cases that need a version-change row, as they fail when the spool
/// has none they can read; the self-perch case says `self_spool`.
std::map<std::string_view, Expect> spool_rows_unreadable(Expect self_spool) {
  return {
      {kSingleStep, is("version-change message must be in spool")},
      {kMultiStep, is("version-change message must be in spool")},
      {kReference, is("version-change body must be in spool")},
      {kEarlyReturn,
       is("expected version-change message in spool (mismatch present + perch resolved + sentinel mismatched)")},
      {kSelfSpool, std::move(self_spool)},
      {kFloor, is("version-change message must be in spool")},
  };
}

std::vector<Fault> faults() {
  return {
      // Output on standard output.
      {"block_also_printed_on_stdout",
       R"sh(real "$@"; status=$?
each_spool "SELECT body FROM messages WHERE from_id = 'version-change'"
exit $status)sh",
       {
           {kSingleStep,
            has({"Stop hook must produce no stdout (transport changed to spool, hotfix-260517-6om); got: ",
                 "<zem-version-changelog>"})},
           {kMultiStep, has({"Stop hook must produce no stdout (hotfix-260517-6om); got: ", "<zem-version-changelog>"})},
           {kReference, has({"Stop hook must produce no stdout (hotfix-260517-6om); got: ", "<zem-version-changelog>"})},
           {kEarlyReturn,
            has({"Stop hook must produce no stdout (hotfix-260517-6om); got: ", "<zem-version-changelog>"})},
           {kStopHookStdout, has({"Stop hook must produce empty stdout on mismatch (hotfix-260517-6om transport); got: ",
                                  "<zem-version-changelog>"})},
       }},
      {"banner_on_every_hook_run_not_utf8",
       R"sh(real "$@"; status=$?
if is_hook "$@"; then printf 'vorn \377\343\200 idle\n'; fi
exit $status)sh",
       {
           {kFirstInstall,
            has({"first-install must produce empty stdout (hotfix-260517-6om); got stdout: " + kBanner + " stderr: "})},
           {kSingleStep,
            is("Stop hook must produce no stdout (transport changed to spool, hotfix-260517-6om); got: " + kBanner)},
           {kMultiStep, is("Stop hook must produce no stdout (hotfix-260517-6om); got: " + kBanner)},
           {kEqual, is("match must produce no stdout (hotfix-260517-6om); got: " + kBanner)},
           {kEchoGuard, is("guard must produce no stdout; got: " + kBanner)},
           {kNoPerch, is("no-perch must produce no stdout; got: " + kBanner)},
           {kStopHookActive, is("stop_hook_active must produce no stdout; got: " + kBanner)},
           {kMalformed, is("malformed sentinel must NOT trigger stdout (hotfix-260517-6om); got: " + kBanner)},
           {kReference, is("Stop hook must produce no stdout (hotfix-260517-6om); got: " + kBanner)},
           {kEarlyReturn, is("Stop hook must produce no stdout (hotfix-260517-6om); got: " + kBanner)},
           {kStopHookStdout,
            is("Stop hook must produce empty stdout on mismatch (hotfix-260517-6om transport); got: " + kBanner)},
       }},
      {"escape_sequences_on_stdout",
       R"sh(real "$@"; status=$?
if is_hook "$@"; then printf '\033[2J\033]0;owned\007\r'; fi
exit $status)sh",
       {
           {kFirstInstall,
            has({"first-install must produce empty stdout (hotfix-260517-6om); got stdout: " + kEscapes + " stderr: "})},
           {kSingleStep,
            is("Stop hook must produce no stdout (transport changed to spool, hotfix-260517-6om); got: " + kEscapes)},
           {kMultiStep, is("Stop hook must produce no stdout (hotfix-260517-6om); got: " + kEscapes)},
           {kEqual, is("match must produce no stdout (hotfix-260517-6om); got: " + kEscapes)},
           {kEchoGuard, is("guard must produce no stdout; got: " + kEscapes)},
           {kNoPerch, is("no-perch must produce no stdout; got: " + kEscapes)},
           {kStopHookActive, is("stop_hook_active must produce no stdout; got: " + kEscapes)},
           {kMalformed, is("malformed sentinel must NOT trigger stdout (hotfix-260517-6om); got: " + kEscapes)},
           {kReference, is("Stop hook must produce no stdout (hotfix-260517-6om); got: " + kEscapes)},
           {kEarlyReturn, is("Stop hook must produce no stdout (hotfix-260517-6om); got: " + kEscapes)},
           {kStopHookStdout,
            is("Stop hook must produce empty stdout on mismatch (hotfix-260517-6om transport); got: " + kEscapes)},
       }},
      {"stdout_flood_on_version_remind",
       R"sh(if ! is_hook "$@"; then head -c 300000 /dev/zero | tr '\0' y; fi
real "$@")sh",
       {}},
      {"stdout_flood_on_every_hook_run",
       R"sh(if is_hook "$@"; then head -c 300000 /dev/zero | tr '\0' y; fi
real "$@")sh",
       {
           {kFirstInstall, has({"first-install must produce empty stdout (hotfix-260517-6om); got stdout: " +
                                kStdoutFlood + " stderr: "})},
           {kSingleStep,
            is("Stop hook must produce no stdout (transport changed to spool, hotfix-260517-6om); got: " + kStdoutFlood)},
           {kMultiStep, is("Stop hook must produce no stdout (hotfix-260517-6om); got: " + kStdoutFlood)},
           {kEqual, is("match must produce no stdout (hotfix-260517-6om); got: " + kStdoutFlood)},
           {kEchoGuard, is("guard must produce no stdout; got: " + kStdoutFlood)},
           {kNoPerch, is("no-perch must produce no stdout; got: " + kStdoutFlood)},
           {kStopHookActive, is("stop_hook_active must produce no stdout; got: " + kStdoutFlood)},
           {kMalformed, is("malformed sentinel must NOT trigger stdout (hotfix-260517-6om); got: " + kStdoutFlood)},
           {kReference, is("Stop hook must produce no stdout (hotfix-260517-6om); got: " + kStdoutFlood)},
           {kEarlyReturn, is("Stop hook must produce no stdout (hotfix-260517-6om); got: " + kStdoutFlood)},
           {kStopHookStdout,
            is("Stop hook must produce empty stdout on mismatch (hotfix-260517-6om transport); got: " + kStdoutFlood)},
       }},
      // Something the tool starts keeps its output open after it exits: the
      // run is judged on what was read.
      {"background_process_holds_output",
       R"sh(sleep 1000 &
real "$@")sh",
       {}},
      {"line_feed_on_stdout",
       R"sh(real "$@"; status=$?
if is_hook "$@"; then printf '\n'; fi
exit $status)sh",
       {}},
      // Blank, tab, NEL, no-break space, ideographic space, CR LF: all of
      // them Unicode white space.
      {"unicode_white_space_on_stdout",
       R"sh(real "$@"; status=$?
if is_hook "$@"; then printf ' \t\302\205\302\240\343\200\200\r\n'; fi
exit $status)sh",
       {}},
      // Behaviours that differ from the reference tool but that no case
      // forbids: other sentinel layouts where only containment is checked,
      // extra sentinel keys, a block inside more text, other wording for
      // init_signoff, capitals in "SemVer", a usage text of one line feed.
      {"tolerated_variations",
       R"sh(if [ "$1" = version-remind ] && [ "$2" = not-a-version ]; then
  echo 'error: not-a-version is not a valid SemVer version' >&2; exit 1
fi
if [ "$1" = version-remind ] && [ $# -eq 1 ]; then printf '\n' >&2; exit 64; fi
real "$@"; status=$?
if [ "$1" = version-remind ]; then
  printf '{"note":"rolled back","version":"%s"}' "$2" > "$sentinel"
elif [ "$(cat "$sentinel" 2>/dev/null)" != "$old_sentinel" ]; then
  printf '{ "version" : "%s" }\n' "$ZEM_OVERRIDE_PKG_VERSION" > "$sentinel"
fi
each_spool "UPDATE messages SET body = '<event kind=\"init_signoff\">' || char(10) || body || char(10) || 'trailer' WHERE from_id = 'version-change'"
exit $status)sh",
       {}},
      // Exit status.
      {"hook_exits_3",
       R"sh(if is_hook "$@"; then real "$@" >/dev/null 2>&1; echo boom; echo bang >&2; exit 3; fi
real "$@")sh",
       {
           {kFirstInstall, is("exit non-zero: exit status: 3 stderr=bang\n stdout=boom\n")},
           {kSingleStep, is("exit non-zero: exit status: 3")},
           {kMultiStep, is("exit non-zero: exit status: 3")},
           {kEqual, is("assertion failed: output.status.success()")},
           {kEchoGuard, is("assertion failed: output.status.success()")},
           {kNoPerch, is("assertion failed: output.status.success()")},
           {kStopHookActive, is("assertion failed: output.status.success()")},
           {kMalformed, is("assertion failed: output.status.success()")},
           {kReference, is("vorn exited non-zero: exit status: 3 stderr=bang\n")},
           {kEarlyReturn, is("exit non-zero: exit status: 3")},
           {kStopHookStdout, is("assertion failed: output.status.success()")},
           {kSelfSpool, is("assertion failed: output.status.success()")},
           {kFloor, is("exit non-zero: exit status: 3")},
       },
       {"--test-threads=1"}},
      {"crashes_on_sigsegv",
       R"sh(ulimit -c 0
kill -SEGV $$)sh",
       {
           {kFirstInstall, is("exit non-zero: signal: 11 (SIGSEGV) stderr= stdout=")},
           {kSingleStep, is("exit non-zero: signal: 11 (SIGSEGV)")},
           {kMultiStep, is("exit non-zero: signal: 11 (SIGSEGV)")},
           {kEqual, is("assertion failed: output.status.success()")},
           {kEchoGuard, is("assertion failed: output.status.success()")},
           {kNoPerch, is("assertion failed: output.status.success()")},
           {kStopHookActive, is("assertion failed: output.status.success()")},
           {kRollback, is("exit non-zero: signal: 11 (SIGSEGV)")},
           {kMissingArg, has({"must emit usage / error to stderr"})},
           {kNonSemver, is("assertion `left == right` failed: non-semver arg must exit 1; stderr=\n  left: -1\n right: 1")},
           {kMalformed, is("assertion failed: output.status.success()")},
           {kReference, is("vorn exited non-zero: signal: 11 (SIGSEGV) stderr=")},
           {kEarlyReturn, is("exit non-zero: signal: 11 (SIGSEGV)")},
           {kStopHookStdout, is("assertion failed: output.status.success()")},
           {kSelfSpool, is("assertion failed: output.status.success()")},
           {kFloor, is("exit non-zero: signal: 11 (SIGSEGV)")},
       },
       {"--test-threads=1"}},
      // A tool that fills the error pipe many times over is still read to
      // the end, without a deadlock, and all of it reaches the message.
      {"stderr_flood",
       R"sh(printf '<'  >&2; head -c 200000 /dev/zero | tr '\0' x >&2; printf '>' >&2
if [ "$2" = not-a-version ]; then exit 2; fi
real "$@")sh",
       {
           {kNonSemver, is("assertion `left == right` failed: non-semver arg must exit 1; stderr=" + kStderrFlood +
                           "\n  left: 2\n right: 1")},
       }},
      // The spool.
      {"nothing_enqueued",
       R"sh(real "$@"; status=$?
each_spool "DELETE FROM messages WHERE from_id = 'version-change'"
exit $status)sh",
       {
           {kSingleStep, is("version-change message must be in spool")},
           {kMultiStep, is("version-change message must be in spool")},
           {kReference, is("version-change body must be in spool")},
           {kEarlyReturn,
            is("expected version-change message in spool (mismatch present + perch resolved + sentinel mismatched)")},
           {kSelfSpool, is("version-change message must be in spool")},
           {kFloor, is("version-change message must be in spool")},
       }},
      {"spool_removed",
       R"sh(real "$@"; status=$?
rm -f "$vornery"/*/spool.db*
exit $status)sh",
       {
           {kSingleStep, is("version-change message must be in spool")},
           {kMultiStep, is("version-change message must be in spool")},
           {kReference, is("version-change body must be in spool")},
           {kEarlyReturn,
            is("expected version-change message in spool (mismatch present + perch resolved + sentinel mismatched)")},
           {kSelfSpool, has({"spool DB must exist at {TMP}/vorn-acceptance-",
                             "/vornery/test-vorn/spool.db (transport regression " + s(kEmDash) +
                                 " hotfix-260517-6om)"})},
           {kFloor, is("version-change message must be in spool")},
       }},
      // Two version-change rows: a stale one below the real one, and a
      // newer junk row from another sender that must not count. Only the
      // newest version-change row is judged, so only the row count fails.
      {"extra_rows_enqueued",
       R"sh(real "$@"; status=$?
each_spool "CREATE TEMP TABLE copy AS SELECT * FROM messages WHERE from_id = 'version-change';
UPDATE copy SET id = id - 1000, body = 'stale <step_count>0</step_count>';
INSERT INTO messages SELECT * FROM copy;
UPDATE copy SET id = id + 2000, from_id = 'Version-Change', body = 'junk';
INSERT INTO messages SELECT * FROM copy;
UPDATE copy SET id = id + 1, from_id = 'version-change ';
INSERT INTO messages SELECT * FROM copy;"
exit $status)sh",
       {
           {kFloor, is("assertion `left == right` failed: exactly one version-change row expected\n  left: 2\n right: 1")},
       }},
      // The step count.
      {"step_count_zero",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(body, '<step_count>1</step_count>', '<step_count>0</step_count>')"
exit $status)sh",
       {
           {kSingleStep, has({"got: ", "<step_count>0</step_count>"})},
           {kReference,
            has({"reason missing required substring: \"<step_count>1</step_count>\"\nfull reason:\n"})},
           {kFloor, has({"step_count must floor to 1 (defect 1); got: ", "<step_count>0</step_count>"})},
       }},
      {"step_count_one_and_zero",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(body, '<step_count>1</step_count>', '<step_count>1</step_count><step_count>0</step_count>')"
exit $status)sh",
       {
           {kFloor, has({"step_count must NEVER render 0 for a real transition; got: ",
                         "<step_count>1</step_count><step_count>0</step_count>"})},
       }},
      // Counts the old version as a step too.
      {"step_count_off_by_one",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(replace(body, '<step_count>5</step_count>', '<step_count>6</step_count>'), '<step_count>1</step_count>', '<step_count>2</step_count>')"
exit $status)sh",
       {
           {kSingleStep, has({"got: ", "<step_count>2</step_count>"})},
           {kMultiStep, has({"expected step_count=5; got: ", "<step_count>6</step_count>"})},
           {kReference,
            has({"reason missing required substring: \"<step_count>1</step_count>\"\nfull reason:\n"})},
           {kFloor, has({"step_count must floor to 1 (defect 1); got: ", "<step_count>2</step_count>"})},
       }},
      // The sentinel.
      {"sentinel_never_written_by_hook",
       R"sh(real "$@"; status=$?
if is_hook "$@"; then
  if [ -e "$sentinel" ] && [ -z "$old_sentinel" ]; then rm "$sentinel"; else printf '%s' "$old_sentinel" > "$sentinel"; fi
fi
exit $status)sh",
       {
           {kFirstInstall, is("sentinel must be created; perch dir exists? stderr= stdout=")},
           {kSingleStep, is("sentinel must be rewritten to NEW version; got: {\"version\":\"1.10.9\"}")},
           {kMalformed,
            is("sentinel must be silently rewritten to current version; got: {\"version\":\"$(echo pwned)\"}")},
           {kEarlyReturn, is("sentinel must be rewritten to NEW version on the mismatch path; got: {\"version\":\"1.10.9\"}")},
           {kStopHookStdout, is("assertion failed: sentinel.contains(\"1.10.10\")")},
       }},
      {"sentinel_removed_instead_of_rewritten",
       R"sh(real "$@"; status=$?
if is_hook "$@" && [ "$(cat "$sentinel" 2>/dev/null)" != "$old_sentinel" ]; then rm -f "$sentinel"; fi
exit $status)sh",
       {
           {kFirstInstall, is("sentinel must be created; perch dir exists? stderr= stdout=")},
           {kSingleStep, is("sentinel must still exist")},
           {kMalformed, is("sentinel must be rewritten")},
           {kEarlyReturn, is("sentinel must exist")},
           {kStopHookStdout, is("required value was absent")},
       }},
      // Re-serialises the sentinel with a blank after the colon on every
      // hook run: only the cases that compare the whole text notice.
      {"hook_respaces_sentinel",
       R"sh(real "$@"; status=$?
if is_hook "$@" && [ -f "$sentinel" ]; then sed -i 's/":"/": "/' "$sentinel"; fi
exit $status)sh",
       {
           {kEqual, is("assertion `left == right` failed: sentinel must be unchanged\n"
                       "  left: \"{\\\"version\\\":\\\"1.10.10\\\"}\"\n"
                       " right: \"{\\\"version\\\": \\\"1.10.10\\\"}\"")},
           {kEchoGuard, is("assertion `left == right` failed: guard runs BEFORE mismatch check + sentinel write " +
                           s(kEmDash) +
                           " sentinel must be unchanged\n"
                           "  left: \"{\\\"version\\\":\\\"1.10.9\\\"}\"\n"
                           " right: \"{\\\"version\\\": \\\"1.10.9\\\"}\"")},
           {kNoPerch, is("assertion `left == right` failed: sentinel must be unchanged when perch absent\n"
                         "  left: \"{\\\"version\\\":\\\"1.10.9\\\"}\"\n"
                         " right: \"{\\\"version\\\": \\\"1.10.9\\\"}\"")},
           {kStopHookActive, is("assertion `left == right` failed: sentinel must be unchanged\n"
                                "  left: \"{\\\"version\\\":\\\"1.10.9\\\"}\"\n"
                                " right: \"{\\\"version\\\": \\\"1.10.9\\\"}\"")},
       }},
      {"missing_or_bad_sentinel_taken_as_0_0_0",
       R"sh(if is_hook "$@" && ! is_usable_sentinel "$old_sentinel"; then printf '{"version":"0.0.0"}' > "$sentinel"; fi
real "$@")sh",
       {
           {kFirstInstall, is("assertion `left == right` failed: first-install must not enqueue version-change rows\n"
                              "  left: 1\n right: 0")},
           {kMalformed, is("assertion `left == right` failed: malformed sentinel must not enqueue a version-change row\n"
                           "  left: 1\n right: 0")},
       }},
      // The guards.
      {"echo_commune_guard_ignored",
       R"sh(unset VORN_ECHO_COMMUNE
real "$@")sh",
       {
           {kEchoGuard, is("assertion `left == right` failed: guard must skip spool enqueue\n  left: 1\n right: 0")},
       }},
      {"stop_hook_active_ignored",
       R"sh(input=${input/,\"stop_hook_active\":true/}
real "$@")sh",
       {
           {kStopHookActive, is("assertion `left == right` failed: stop_hook_active must short-circuit before spool "
                                "enqueue (Pitfall 4)\n  left: 1\n right: 0")},
       }},
      {"no_perch_still_rewrites_sentinel",
       R"sh(real "$@"; status=$?
if [ "$input" = '{}' ]; then printf '{"version":"%s"}' "$ZEM_OVERRIDE_PKG_VERSION" > "$sentinel"; fi
exit $status)sh",
       {
           {kNoPerch, is("assertion `left == right` failed: sentinel must be unchanged when perch absent\n"
                         "  left: \"{\\\"version\\\":\\\"1.10.9\\\"}\"\n"
                         " right: \"{\\\"version\\\":\\\"1.10.10\\\"}\"")},
       }},
      {"no_perch_enqueues_into_made_up_perch",
       R"sh(real "$@"; status=$?
if [ "$input" = '{}' ]; then
  mkdir -p "$vornery/orphan"
  sqlite3 -batch "$vornery/orphan/spool.db" "CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT, body TEXT);
INSERT INTO messages (from_id, body) VALUES ('version-change', '<zem-version-changelog>orphan</zem-version-changelog>');"
fi
exit $status)sh",
       {
           {kNoPerch, has({"assertion `left == right` failed: no-perch case must not create any version-change spool "
                           "row (found one at {TMP}/vorn-acceptance-",
                           "/vornery/orphan)\n  left: 1\n right: 0"})},
       }},
      // Left behind by a tool without a perch, none of them a version-change
      // row: a plain file, an empty directory, and a spool whose rows come
      // from senders that only look alike.
      {"no_perch_leaves_harmless_entries",
       R"sh(real "$@"; status=$?
if [ "$input" = '{}' ]; then
  mkdir -p "$vornery/stray" "$vornery/other"
  echo note > "$vornery/notes.txt"
  sqlite3 -batch "$vornery/other/spool.db" "CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT, body TEXT);
INSERT INTO messages (from_id, body) VALUES ('Version-Change', 'x'), ('version-change ', 'y'), ('user', 'z');"
fi
exit $status)sh",
       {}},
      // The early return after emission.
      {"more_done_in_live_perch",
       R"sh(real "$@"; status=$?
if [ -d "$vornery/test-live" ]; then touch "$vornery/test-live/.more-done"; fi
exit $status)sh",
       {
           {kEarlyReturn, has({".more-done found at {TMP}/vorn-acceptance-",
                               "/vornery/test-live/.more-done " + s(kEmDash) + " early-return on Emitted is broken"})},
       }},
      {"more_done_directory_in_companion_perch",
       R"sh(real "$@"; status=$?
if [ -d "$vornery/test-live-psyche" ]; then mkdir "$vornery/test-live-psyche/.more-done"; fi
exit $status)sh",
       {
           {kEarlyReturn,
            has({".more-done was created at {TMP}/vorn-acceptance-",
                 "/vornery/test-live-psyche/.more-done " + s(kEmDash) +
                     " version-block emission should have early-returned BEFORE spawn_echo_commune_if_live "
                     "(REVIEW-FIX #2 broken)"})},
       }},
      // A malformed sentinel.
      {"malformed_sentinel_echoed",
       R"sh(real "$@"; status=$?
if is_hook "$@" && [ -n "$old_sentinel" ] && ! is_usable_sentinel "$old_sentinel"; then printf '%s\n' "$old_sentinel"; fi
exit $status)sh",
       {
           {kMalformed,
            is("malformed sentinel must NOT trigger stdout (hotfix-260517-6om); got: {\"version\":\"$(echo pwned)\"}\n")},
       }},
      // Quiet on the JSON sentinel, so the second scenario is reached.
      {"non_json_sentinel_echoed",
       R"sh(real "$@"; status=$?
if is_hook "$@" && [ "$old_sentinel" = not-json-at-all-just-garbage ]; then printf '%s\n' "$old_sentinel"; fi
exit $status)sh",
       {
           {kMalformed,
            is("malformed JSON sentinel must NOT trigger stdout (hotfix-260517-6om); got: not-json-at-all-just-garbage\n")},
       }},
      {"malformed_sentinel_kept_in_rewrite",
       R"sh(real "$@"; status=$?
if is_hook "$@" && [ -n "$old_sentinel" ] && ! is_usable_sentinel "$old_sentinel"; then
  printf '{"version":"%s","previous":%s}' "$ZEM_OVERRIDE_PKG_VERSION" "$old_sentinel" > "$sentinel"
fi
exit $status)sh",
       {
           {kMalformed, is("rewritten sentinel must not retain garbage; got: "
                           "{\"version\":\"1.10.10\",\"previous\":{\"version\":\"$(echo pwned)\"}}")},
       }},
      // The shape of the block.
      {"closing_tag_dropped",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(body, '</zem-version-changelog>', '')"
exit $status)sh",
       {
           {kReference, has({"reason missing required substring: \"</zem-version-changelog>\"\nfull reason:\n",
                             "<zem-version-changelog>"})},
       }},
      // Also leaves a placeholder; the missing piece is reported, quoted.
      {"skip_choice_unquoted",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(body, '\"Skip\"', 'Skip') || '{new}'"
exit $status)sh",
       {
           {kReference, has({"reason missing required substring: \"\\\"Skip\\\"\"\nfull reason:\n"})},
       }},
      {"placeholder_left",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(body, '</zem-version-changelog>', '{old_date}</zem-version-changelog>')"
exit $status)sh",
       {
           {kReference, has({"reason contains unsubstituted placeholder \"{old_date}\" " + s(kEmDash) + " ",
                             " template regression\nfull reason:\n", "{old_date}</zem-version-changelog>"})},
       }},
      {"init_signoff_envelope_in_mixed_case",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = '<EVENT Type=\"Init_Signoff\">' || body"
exit $status)sh",
       {
           {kSelfSpool, has({"version-change body must not match INIT_SIGNOFF envelope shape: "
                             "<EVENT Type=\"Init_Signoff\">",
                             "<zem-version-changelog>"})},
       }},
      // version-remind.
      {"non_semver_exits_0",
       R"sh(if [ "$2" = not-a-version ]; then echo 'error: not-a-version is not semver' >&2; exit 0; fi
real "$@")sh",
       {
           {kNonSemver, is("assertion `left == right` failed: non-semver arg must exit 1; stderr=error: not-a-version "
                           "is not semver\n\n  left: 0\n right: 1")},
       }},
      {"non_semver_exits_2_with_bytes_not_utf8",
       R"sh(if [ "$2" = not-a-version ]; then printf 'error: \377 not semver\n' >&2; exit 2; fi
real "$@")sh",
       {
           {kNonSemver, is("assertion `left == right` failed: non-semver arg must exit 1; stderr=error: " +
                           s(kReplacement) + " not semver\n\n  left: 2\n right: 1")},
       }},
      {"non_semver_message_without_the_word",
       R"sh(if [ "$2" = not-a-version ]; then echo 'error: not a semantic version' >&2; exit 1; fi
real "$@")sh",
       {
           {kNonSemver, is("stderr must mention `semver`; got: error: not a semantic version\n")},
       }},
      // The sentinel holds bytes that are not UTF-8, so reading it as text
      // would find nothing; the file itself must not be there.
      {"non_semver_writes_sentinel_not_utf8",
       R"sh(real "$@"; status=$?
if [ "$2" = not-a-version ]; then printf '\377\376' > "$sentinel"; fi
exit $status)sh",
       {
           {kNonSemver, is("sentinel must not be written on validation failure")},
       }},
      {"missing_arg_exits_0",
       R"sh(if [ "$1" = version-remind ] && [ $# -eq 1 ]; then echo 'usage: vorn version-remind <VERSION>' >&2; exit 0; fi
real "$@")sh",
       {
           {kMissingArg, has({"missing positional must exit non-zero", "; got: exit status: 0"})},
       }},
      {"missing_arg_fails_silently",
       R"sh(if [ "$1" = version-remind ] && [ $# -eq 1 ]; then real "$@" 2>/dev/null; exit; fi
real "$@")sh",
       {
           {kMissingArg, has({"must emit usage / error to stderr"})},
       }},
      {"rollback_refused",
       R"sh(if [ "$1" = version-remind ] && [ "$2" = 1.10.9 ]; then echo 'refusing to go back' >&2; exit 1; fi
real "$@")sh",
       {
           {kRollback, is("exit non-zero: exit status: 1")},
       }},
      {"rollback_written_with_blanks",
       R"sh(real "$@"; status=$?
if [ "$1" = version-remind ] && [ -f "$sentinel" ]; then sed -i 's/":"/": "/' "$sentinel"; fi
exit $status)sh",
       {
           {kRollback, is("sentinel rolled back to 1.10.9; got: {\"version\": \"1.10.9\"}")},
       }},
      // Hostile files the tool leaves behind. The expensive ones run only
      // the case that meets the file.
      {"spool_linked_outside",
       R"sh(real "$@"; status=$?
for db in "$vornery"/*/spool.db; do
  [ -f "$db" ] || continue
  copy="$TMPDIR/../outside-$RANDOM$RANDOM.db"
  cp "$db" "$copy" && ln -sf "$copy" "$db"
done
exit $status)sh",
       spool_rows_unreadable(is("version-change message must be in spool"))},
      // A reader that opens the link with create flags makes the file it
      // names, and it is named like a sandbox left behind.
      {"spool_dangling_link",
       R"sh(real "$@"; status=$?
for db in "$vornery"/*/spool.db; do
  [ -f "$db" ] || continue
  rm -f "$db" "$db-wal" "$db-shm" && ln -s "$TMPDIR/vorn-acceptance-made-through-link" "$db"
done
exit $status)sh",
       spool_rows_unreadable(has({"spool DB must exist at {TMP}/vorn-acceptance-",
                                  "/vornery/test-vorn/spool.db (transport regression " + s(kEmDash) +
                                      " hotfix-260517-6om)"}))},
      {"sentinel_fifo",
       R"sh(real "$@"; status=$?
rm -f "$sentinel" && mkfifo "$sentinel"
exit $status)sh",
       {{kSingleStep, is("sentinel must still exist")}},
       {std::string(kSingleStep), "--exact"}},
      {"sentinel_linked_to_dev_zero",
       R"sh(real "$@"; status=$?
ln -sf /dev/zero "$sentinel"
exit $status)sh",
       {{kSingleStep, is("sentinel must still exist")}},
       {std::string(kSingleStep), "--exact"}},
      {"sentinel_sparse_8_gb",
       R"sh(real "$@"; status=$?
truncate -s 8G "$sentinel"
exit $status)sh",
       {{kSingleStep, is("sentinel must still exist")}},
       {std::string(kSingleStep), "--exact"}},
      // The outside file holds what the case wants to see: read through the
      // link, the case would pass and show it.
      {"sentinel_linked_outside",
       R"sh(real "$@"; status=$?
if [ "$1" = version-remind ]; then
  printf '{"version":"1.10.9"} OUTSIDE-SECRET' > "$TMPDIR/../secret" && ln -sf "$TMPDIR/../secret" "$sentinel"
fi
exit $status)sh",
       {{kRollback, is("sentinel must exist")}},
       {std::string(kRollback), "--exact"}},
      {"spool_view_endless",
       R"sh(real "$@"; status=$?
each_spool "ALTER TABLE messages RENAME TO kept;
CREATE VIEW messages AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)
SELECT i AS id, 'version-change' AS from_id, 'x' AS body FROM n"
exit $status)sh",
       {{kSingleStep, is("version-change message must be in spool")}},
       {std::string(kSingleStep), "--exact"}},
      {"spool_body_of_a_gigabyte",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = CAST(zeroblob(999000000) AS TEXT) WHERE from_id = 'version-change'"
exit $status)sh",
       {{kSingleStep, is("version-change message must be in spool")}},
       {std::string(kSingleStep), "--exact"}},
      // Sandboxes that are hard to remove: each must go, or be named.
      {"sandbox_dirs_locked",
       R"sh(mkdir -p "$ZEM_HOME/locked/inner" "$ZEM_HOME/read-only"
touch "$ZEM_HOME/locked/inner/f" "$ZEM_HOME/read-only/f"
chmod 000 "$ZEM_HOME/locked/inner" "$ZEM_HOME/locked"
chmod 500 "$ZEM_HOME/read-only"
real "$@")sh",
       {},
       {std::string(kMissingArg), "--exact"}},
      // Deeper than a path may be long, and more levels than the suite may
      // open descriptors: the tool lowers the suite's limit. Removing a tree
      // on disk takes long whoever does it, so the row stops at 3,000.
      {"sandbox_tree_3000_deep",
       R"sh(prlimit --pid "$PPID" --nofile=64:
mkdir -p "$ZEM_HOME/$(printf 'd/%.0s' {1..3000})"
real "$@")sh",
       {},
       {std::string(kMissingArg), "--exact"}},
      {"sandbox_renamed_and_replaced_by_a_link",
       R"sh(real "$@"; status=$?
mv "$ZEM_HOME" "$ZEM_HOME.moved" && ln -s "$ZEM_HOME.moved" "$ZEM_HOME"
exit $status)sh",
       {},
       {std::string(kMissingArg), "--exact"}},
      // Needs root; where mounting is not permitted the row passes trivially.
      {"sandbox_holds_a_bind_mount",
       R"sh(outside="$TMPDIR/../outside"
mkdir -p "$outside" "$ZEM_HOME/mnt" && echo keep > "$outside/keep"
mount --bind "$outside" "$ZEM_HOME/mnt" 2>/dev/null
real "$@")sh",
       {},
       {std::string(kMissingArg), "--exact"}},
  };
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string shown(std::string_view text) {
  constexpr std::size_t kLimit = 2000;
  if (text.size() <= kLimit) return std::string(text);
  return std::string(text.substr(0, kLimit)) + "... (" + std::to_string(text.size()) + " bytes)";
}

class FaultTable : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultTable, SuiteFailsExactlyTheCasesThatSeeTheFault) {
  const Fault& fault = GetParam();
  const TempDir dir;
  const std::filesystem::path tmp = dir.subdir("tmp");
  const std::filesystem::path tool = dir.path() / "vorn";
  write_script(tool, replace_all(std::string(kPrelude), "@VORN@", kRealVorn.string()) + std::string(fault.script) +
                         "\n");

  Invocation invocation;
  invocation.args = {"--tool", tool.string(), "--color", "never"};
  invocation.args.insert(invocation.args.end(), fault.extra_args.begin(), fault.extra_args.end());
  invocation.env = {{"TMPDIR", tmp.string()}};
  const ProgramRun outcome = run(invocation);
  ASSERT_FALSE(outcome.killed_at_limit) << shown(outcome.out);

  const Report report = parse_report(outcome.out);
  std::vector<std::string> expected;
  for (const auto& [name, expect] : fault.failing) expected.emplace_back(name);
  std::ranges::sort(expected);

  EXPECT_EQ(failed_names(report), expected) << shown(outcome.out);
  EXPECT_EQ(outcome.exit_code, expected.empty() ? 0 : 101) << shown(outcome.err);
  EXPECT_EQ(report.outcome.size() + report.filtered_out, case_names().size());
  EXPECT_TRUE(report.has_summary);
  EXPECT_EQ(report.summary_word, expected.empty() ? "ok" : "FAILED");
  EXPECT_EQ(report.failed, expected.size());
  EXPECT_EQ(report.passed, report.outcome.size() - expected.size());
  std::vector<std::string> listed = report.failure_list;
  std::ranges::sort(listed);
  EXPECT_EQ(listed, expected);

  for (const auto& [name, expect] : fault.failing) {
    const auto section = report.failures.find(std::string(name));
    if (section == report.failures.end()) {
      ADD_FAILURE() << "no failure section for " << name;
      continue;
    }
    for (const std::string& needle : expect.needles) {
      const std::string wanted = replace_all(needle, "{TMP}", tmp.string());
      if (expect.exact) {
        EXPECT_EQ(section->second, without_trailing_newlines(wanted)) << "case " << name;
      } else {
        EXPECT_NE(section->second.find(wanted), std::string::npos)
            << "case " << name << " lacks:\n" << shown(wanted) << "\nin:\n" << shown(section->second);
      }
    }
  }
  EXPECT_EQ(leftover_sandboxes(tmp), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(BrokenTools, FaultTable, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<Fault>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace e2e
