// The two quiet outcomes without a version change: first install, and a
// sentinel that already holds the running version.

#include <cstdint>
#include <string>

#include "cases/cases.h"
#include "cases/frame.h"
#include "fixtures/sentinel.h"
#include "fixtures/spool.h"
#include "harness/check.h"

namespace cases {

using harness::check;
using harness::check_eq;
using harness::require;

void first_install_silent_writes_sentinel() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  // The default Staging registers perch "test-vorn" with the standard changelog and writes no
  // sentinel, so the tool sees a first install.
  stage(home, {});

  const fixtures::RunResult output = run_hook_idle(home, kTestSessionInput);

  check(output.status.success(), "exit non-zero: ", output.status, " stderr=", output.stderr_text,
        " stdout=", output.stdout_text);
  // On failure the report reads: this message, the raw standard output, " stderr: ", then the
  // standard error text.
  check_no_stdout(output, "first-install must produce empty stdout (hotfix-260517-6om); got stdout: ", " stderr: ",
                  output.stderr_text);
  check_eq(fixtures::count_version_change_rows(home, "test-vorn"), std::int64_t{0},
           "first-install must not enqueue version-change rows");
  // require yields the sentinel text or fails the case here; both streams go into the message so a
  // run that never found its perch directory can be told apart.
  const std::string sentinel =
      require(fixtures::read_sentinel(home),
              "sentinel must be created; perch dir exists? stderr=" + output.stderr_text + " stdout=" + output.stdout_text);
  // "1.10.10" is kRunningVersion, the version the frame sets for the run.
  check_contains(sentinel, "1.10.10", "sentinel must contain current version; got: ", sentinel);
}

void sentinel_equal_no_emit() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  // The sentinel already holds the running version, so the tool should find no change.
  stage(home, {.sentinel_version = "1.10.10"});
  // Read before the run so the comparison at the end is byte for byte, not just a version match.
  const std::string baseline = require(fixtures::read_sentinel(home));

  const fixtures::RunResult output = run_hook_idle(home, kTestSessionInput);

  fixtures::check_success(output);
  check_no_stdout(output, "match must produce no stdout (hotfix-260517-6om); got: ");
  check_eq(fixtures::count_version_change_rows(home, "test-vorn"), std::int64_t{0},
           "match must not enqueue a version-change row");
  check_eq(baseline, require(fixtures::read_sentinel(home)), "sentinel must be unchanged");
}

}  // namespace cases
