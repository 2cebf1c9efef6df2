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
///
/// A row matches a whole message only where the rendering is the point
/// (output that is not UTF-8, escape sequences, floods). Elsewhere it names
/// the failing cases and a fragment that tells which check failed on what
/// evidence, so that the wording of a message lives in the cases alone.
struct Expect {
  std::vector<std::string> needles;
  bool exact = false;  ///< the section is exactly the one needle (line feeds at the end aside)
};
Expect has(std::vector<std::string> needles) { return {std::move(needles), false}; }
Expect is(std::string text) { return {{std::move(text)}, true}; }

using Failing = std::map<std::string_view, Expect>;

/// Each of `cases` fails, its section holding every one of `fragments`.
Failing each(std::initializer_list<std::string_view> cases, std::vector<std::string> fragments) {
  Failing failing;
  for (const std::string_view name : cases) failing[name] = {fragments, false};
  return failing;
}

Failing operator+(Failing left, const Failing& right) {
  left.insert(right.begin(), right.end());
  return left;
}

struct Fault {
  std::string_view name;
  /// Bash, run after the common prelude below.
  std::string_view script;
  Failing failing;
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

/// The same expectation for all sixteen cases.
std::map<std::string_view, Expect> every_case(const Expect& expect) {
  std::map<std::string_view, Expect> all;
  for (const std::string_view name : case_names()) all.emplace(name, expect);
  return all;
}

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
       each({kSingleStep, kMultiStep, kReference, kEarlyReturn, kStopHookStdout}, {"stdout", "<zem-version-changelog>"})},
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
      // Held past the leak bound: a host reading the hook's output would hang.
      {"background_process_holds_output",
       R"sh(sleep 1000 &
real "$@")sh",
       every_case(has({" subprocess: exited, but a process it started held its output open for more than 0.3 s and "
                       "was killed"})),
       {"--leak-timeout", "0.3"}},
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
       each({kFirstInstall}, {"exit status: 3 stderr=bang\n stdout=boom"}) +
           each({kSingleStep, kMultiStep, kEarlyReturn, kFloor}, {"exit status: 3"}) +
           each({kReference}, {"exit status: 3 stderr=bang"}) +
           each({kEqual, kEchoGuard, kNoPerch, kStopHookActive, kMalformed, kStopHookStdout, kSelfSpool},
                {"output.status.success()"}),
       {"--test-threads=1"}},
      {"crashes_on_sigsegv",
       R"sh(ulimit -c 0
kill -SEGV $$)sh",
       each({kFirstInstall, kSingleStep, kMultiStep, kRollback, kReference, kEarlyReturn, kFloor},
                {"signal: 11 (SIGSEGV)"}) +
           each({kEqual, kEchoGuard, kNoPerch, kStopHookActive, kMalformed, kStopHookStdout, kSelfSpool},
                {"output.status.success()"}) +
           each({kMissingArg}, {"must emit usage / error to stderr"}) + each({kNonSemver}, {"left: -1\n right: 1"}),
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
       each({kSingleStep, kMultiStep, kReference, kEarlyReturn, kSelfSpool, kFloor}, {"in spool"})},
      {"spool_removed",
       R"sh(real "$@"; status=$?
rm -f "$vornery"/*/spool.db*
exit $status)sh",
       each({kSingleStep, kMultiStep, kReference, kEarlyReturn, kFloor}, {"in spool"}) +
           each({kSelfSpool}, {"spool DB must exist at {TMP}/vorn-acceptance-", "/vornery/test-vorn/spool.db ("})},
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
       each({kFloor}, {"left: 2\n right: 1"})},
      // The step count.
      {"step_count_zero",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(body, '<step_count>1</step_count>', '<step_count>0</step_count>')"
exit $status)sh",
       each({kSingleStep, kFloor}, {"<step_count>0</step_count>"}) +
           each({kReference}, {R"("<step_count>1</step_count>")"})},
      {"step_count_one_and_zero",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(body, '<step_count>1</step_count>', '<step_count>1</step_count><step_count>0</step_count>')"
exit $status)sh",
       each({kFloor}, {"NEVER render 0"})},
      // Counts the old version as a step too.
      {"step_count_off_by_one",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(replace(body, '<step_count>5</step_count>', '<step_count>6</step_count>'), '<step_count>1</step_count>', '<step_count>2</step_count>')"
exit $status)sh",
       each({kSingleStep, kFloor}, {"<step_count>2</step_count>"}) +
           each({kMultiStep}, {"<step_count>6</step_count>"}) + each({kReference}, {R"("<step_count>1</step_count>")"})},
      // The sentinel.
      {"sentinel_never_written_by_hook",
       R"sh(real "$@"; status=$?
if is_hook "$@"; then
  if [ -e "$sentinel" ] && [ -z "$old_sentinel" ]; then rm "$sentinel"; else printf '%s' "$old_sentinel" > "$sentinel"; fi
fi
exit $status)sh",
       each({kFirstInstall}, {"sentinel must be created"}) +
           each({kSingleStep, kEarlyReturn}, {R"(got: {"version":"1.10.9"})"}) +
           each({kMalformed}, {R"x(got: {"version":"$(echo pwned)"})x"}) + each({kStopHookStdout}, {"sentinel.contains"})},
      {"sentinel_removed_instead_of_rewritten",
       R"sh(real "$@"; status=$?
if is_hook "$@" && [ "$(cat "$sentinel" 2>/dev/null)" != "$old_sentinel" ]; then rm -f "$sentinel"; fi
exit $status)sh",
       each({kFirstInstall}, {"sentinel must be created"}) + each({kSingleStep}, {"sentinel must still exist"}) +
           each({kMalformed}, {"sentinel must be rewritten"}) + each({kEarlyReturn}, {"sentinel must exist"}) +
           each({kStopHookStdout}, {"required value was absent"})},
      // Re-serialises the sentinel with a blank after the colon on every
      // hook run: only the cases that compare the whole text notice.
      {"hook_respaces_sentinel",
       R"sh(real "$@"; status=$?
if is_hook "$@" && [ -f "$sentinel" ]; then sed -i 's/":"/": "/' "$sentinel"; fi
exit $status)sh",
       each({kEqual, kEchoGuard, kNoPerch, kStopHookActive}, {R"(right: "{\"version\": \"1.10.)"})},
      {"missing_or_bad_sentinel_taken_as_0_0_0",
       R"sh(if is_hook "$@" && ! is_usable_sentinel "$old_sentinel"; then printf '{"version":"0.0.0"}' > "$sentinel"; fi
real "$@")sh",
       each({kFirstInstall, kMalformed}, {"left: 1\n right: 0"})},
      // The guards.
      {"echo_commune_guard_ignored",
       R"sh(unset VORN_ECHO_COMMUNE
real "$@")sh",
       each({kEchoGuard}, {"left: 1\n right: 0"})},
      {"stop_hook_active_ignored",
       R"sh(input=${input/,\"stop_hook_active\":true/}
real "$@")sh",
       each({kStopHookActive}, {"(Pitfall 4)"})},
      {"no_perch_still_rewrites_sentinel",
       R"sh(real "$@"; status=$?
if [ "$input" = '{}' ]; then printf '{"version":"%s"}' "$ZEM_OVERRIDE_PKG_VERSION" > "$sentinel"; fi
exit $status)sh",
       each({kNoPerch}, {R"(right: "{\"version\":\"1.10.10\"}")"})},
      {"no_perch_enqueues_into_made_up_perch",
       R"sh(real "$@"; status=$?
if [ "$input" = '{}' ]; then
  mkdir -p "$vornery/orphan"
  sqlite3 -batch "$vornery/orphan/spool.db" "CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT, body TEXT);
INSERT INTO messages (from_id, body) VALUES ('version-change', '<zem-version-changelog>orphan</zem-version-changelog>');"
fi
exit $status)sh",
       each({kNoPerch}, {"(found one at {TMP}/vorn-acceptance-", "/vornery/orphan)"})},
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
       each({kEarlyReturn}, {"found at {TMP}/vorn-acceptance-", "/vornery/test-live/.more-done "})},
      {"more_done_directory_in_companion_perch",
       R"sh(real "$@"; status=$?
if [ -d "$vornery/test-live-psyche" ]; then mkdir "$vornery/test-live-psyche/.more-done"; fi
exit $status)sh",
       each({kEarlyReturn}, {"was created at {TMP}/vorn-acceptance-", "/vornery/test-live-psyche/.more-done "})},
      // A malformed sentinel.
      {"malformed_sentinel_echoed",
       R"sh(real "$@"; status=$?
if is_hook "$@" && [ -n "$old_sentinel" ] && ! is_usable_sentinel "$old_sentinel"; then printf '%s\n' "$old_sentinel"; fi
exit $status)sh",
       each({kMalformed}, {"malformed sentinel must NOT trigger stdout", "$(echo pwned)"})},
      // Quiet on the JSON sentinel, so the second scenario is reached.
      {"non_json_sentinel_echoed",
       R"sh(real "$@"; status=$?
if is_hook "$@" && [ "$old_sentinel" = not-json-at-all-just-garbage ]; then printf '%s\n' "$old_sentinel"; fi
exit $status)sh",
       each({kMalformed}, {"malformed JSON sentinel must NOT trigger stdout", "not-json-at-all-just-garbage"})},
      {"malformed_sentinel_kept_in_rewrite",
       R"sh(real "$@"; status=$?
if is_hook "$@" && [ -n "$old_sentinel" ] && ! is_usable_sentinel "$old_sentinel"; then
  printf '{"version":"%s","previous":%s}' "$ZEM_OVERRIDE_PKG_VERSION" "$old_sentinel" > "$sentinel"
fi
exit $status)sh",
       each({kMalformed}, {R"x("previous":{"version":"$(echo pwned)"})x"})},
      // The shape of the block.
      {"closing_tag_dropped",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(body, '</zem-version-changelog>', '')"
exit $status)sh",
       each({kReference}, {R"("</zem-version-changelog>")"})},
      // Also leaves a placeholder; the missing piece is reported, quoted.
      {"skip_choice_unquoted",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(body, '\"Skip\"', 'Skip') || '{new}'"
exit $status)sh",
       each({kReference}, {R"("\"Skip\"")"})},
      {"placeholder_left",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = replace(body, '</zem-version-changelog>', '{old_date}</zem-version-changelog>')"
exit $status)sh",
       each({kReference}, {R"("{old_date}")"})},
      {"init_signoff_envelope_in_mixed_case",
       R"sh(real "$@"; status=$?
each_spool "UPDATE messages SET body = '<EVENT Type=\"Init_Signoff\">' || body"
exit $status)sh",
       each({kSelfSpool}, {R"(<EVENT Type="Init_Signoff">)"})},
      // version-remind.
      {"non_semver_exits_0",
       R"sh(if [ "$2" = not-a-version ]; then echo 'error: not-a-version is not semver' >&2; exit 0; fi
real "$@")sh",
       each({kNonSemver}, {"left: 0\n right: 1"})},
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
       each({kNonSemver}, {"`semver`"})},
      // The sentinel holds bytes that are not UTF-8, so reading it as text
      // would find nothing; the file itself must not be there.
      {"non_semver_writes_sentinel_not_utf8",
       R"sh(real "$@"; status=$?
if [ "$2" = not-a-version ]; then printf '\377\376' > "$sentinel"; fi
exit $status)sh",
       each({kNonSemver}, {"sentinel must not be written"})},
      {"missing_arg_exits_0",
       R"sh(if [ "$1" = version-remind ] && [ $# -eq 1 ]; then echo 'usage: vorn version-remind <VERSION>' >&2; exit 0; fi
real "$@")sh",
       each({kMissingArg}, {"; got: exit status: 0"})},
      {"missing_arg_fails_silently",
       R"sh(if [ "$1" = version-remind ] && [ $# -eq 1 ]; then real "$@" 2>/dev/null; exit; fi
real "$@")sh",
       each({kMissingArg}, {"must emit usage / error to stderr"})},
      {"rollback_refused",
       R"sh(if [ "$1" = version-remind ] && [ "$2" = 1.10.9 ]; then echo 'refusing to go back' >&2; exit 1; fi
real "$@")sh",
       each({kRollback}, {"exit status: 1"})},
      {"rollback_written_with_blanks",
       R"sh(real "$@"; status=$?
if [ "$1" = version-remind ] && [ -f "$sentinel" ]; then sed -i 's/":"/": "/' "$sentinel"; fi
exit $status)sh",
       each({kRollback}, {R"({"version": "1.10.9"})"})},

      // The tool's process tree
      // A companion that holds the output while it works, then writes its
      // marker: the run waits for it, so the case sees the marker.
      {"companion_marker_written_while_the_output_is_held",
       R"sh(real "$@"; status=$?
companion="$vornery/test-live-psyche"
if is_hook "$@" && [ -d "$companion" ]; then (sleep 0.3; touch "$companion/.more-done") & fi
exit $status)sh",
       each({kEarlyReturn}, {".more-done was created at {TMP}/"})},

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
