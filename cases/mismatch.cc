// A sentinel older than the running version: the version block goes to the
// perch's spool with the right versions and step count, never to stdout.

#include <cstdint>
#include <string>
#include <string_view>

#include "cases/cases.h"
#include "cases/frame.h"
#include "fixtures/changelog.h"
#include "fixtures/sentinel.h"
#include "fixtures/spool.h"
#include "harness/check.h"

namespace cases {

using harness::check;
using harness::check_eq;
using harness::require;

// The sentinel is staged at 1.10.9 and the running version is expected to be 1.10.10. The block
// must name both versions and a step count of 1, and it must reach the spool, not stdout.
void single_step_mismatch_emits_block() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  stage(home, {.sentinel_version = "1.10.9"});

  const fixtures::RunResult output = run_hook_idle(home, kTestSessionInput);

  check(output.status.success(), "exit non-zero: ", output.status);
  check_no_stdout(output, "Stop hook must produce no stdout (transport changed to spool, hotfix-260517-6om); got: ");
  const std::string body =
      require(fixtures::latest_version_change_body(home, "test-vorn"), "version-change message must be in spool");
  // Each piece is checked in turn, and a failure prints the whole body so the missing element can
  // be seen in context.
  for (const std::string_view piece :
       {"<zem-version-changelog>", "<old>1.10.9</old>", "<new>1.10.10</new>", "<step_count>1</step_count>"}) {
    check_contains(body, piece, "got: ", body);
  }
  // The sentinel is read back after the hook has run. `require` ends the case if nothing is there
  // to read.
  const std::string sentinel = require(fixtures::read_sentinel(home), "sentinel must still exist");
  check_contains(sentinel, "1.10.10", "sentinel must be rewritten to NEW version; got: ", sentinel);
}

// With the default changelog staged, going from 1.10.5 to 1.10.10 is expected to count as five
// steps.
void multi_step_mismatch_emits_block_with_step_count() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  stage(home, {.sentinel_version = "1.10.5"});

  const fixtures::RunResult output = run_hook_idle(home, kTestSessionInput);

  check(output.status.success(), "exit non-zero: ", output.status);
  check_no_stdout(output, "Stop hook must produce no stdout (hotfix-260517-6om); got: ");
  const std::string body =
      require(fixtures::latest_version_change_body(home, "test-vorn"), "version-change message must be in spool");
  check_contains(body, "<step_count>5</step_count>", "expected step_count=5; got: ", body);
}

// The one-entry changelog has no entry for the new version. Counting from it alone could give 0,
// and this case requires the count to be raised to 1 instead.
void step_count_floors_to_one_when_changelog_missing_new_entry() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  stage(home, {.changelog = fixtures::kOneEntryChangelog, .sentinel_version = "1.10.9"});

  const fixtures::RunResult output = run_hook_idle(home, kTestSessionInput);

  check(output.status.success(), "exit non-zero: ", output.status);
  const std::string body =
      require(fixtures::latest_version_change_body(home, "test-vorn"), "version-change message must be in spool");
  check_contains(body, "<step_count>1</step_count>", "step_count must floor to 1 (defect 1); got: ", body);
  // This is a separate check on top of the one above: a 0 anywhere in the body fails, even if a 1
  // is also present.
  check_lacks(body, "<step_count>0</step_count>", "step_count must NEVER render 0 for a real transition; got: ", body);
  // Raising the count to 1 must not cause the transition to be enqueued twice.
  check_eq(fixtures::count_version_change_rows(home, "test-vorn"), std::int64_t{1},
           "exactly one version-change row expected");
}

// This uses `check_success` rather than a bare status check. Beyond that, it only asks for empty
// stdout and a sentinel rewritten to the new version.
void stop_hook_produces_no_stdout_on_mismatch() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  stage(home, {.sentinel_version = "1.10.9"});

  const fixtures::RunResult output = run_hook_idle(home, kTestSessionInput);

  fixtures::check_success(output);
  check_no_stdout(output, "Stop hook must produce empty stdout on mismatch (hotfix-260517-6om transport); got: ");
  // With no message given, an absent sentinel fails with the standard "required value was absent"
  // report.
  const std::string sentinel = require(fixtures::read_sentinel(home));
  check_contains(sentinel, "1.10.10", R"(assertion failed: sentinel.contains("1.10.10"))");
}

}  // namespace cases
