// A sentinel with no usable version is a first install: nothing announced,
// nothing printed, the sentinel silently rewritten to the running version.

#include <cstdint>
#include <string>
#include <string_view>

#include "cases/cases.h"
#include "cases/frame.h"
#include "fixtures/sentinel.h"
#include "fixtures/spool.h"
#include "harness/check.h"
#include "harness/text.h"

namespace cases {
namespace {

using harness::check;
using harness::check_eq;
using harness::require;

/// One malformed sentinel and the wording of the checks that differ for it.
struct MalformedSentinel {
  std::string_view text;
  /// Searched for in the output and, when `rewrite_must_drop_garbage`, in
  /// the rewritten sentinel.
  std::string_view garbage;
  std::string_view no_stdout_message;
  std::string_view no_row_message;
  bool rewrite_must_drop_garbage;
};

constexpr MalformedSentinel kJsonWithBadVersion{
    "{\"version\":\"$(echo pwned)\"}",
    "$(echo pwned)",
    "malformed sentinel must NOT trigger stdout (hotfix-260517-6om); got: ",
    "malformed sentinel must not enqueue a version-change row",
    true,
};

constexpr MalformedSentinel kNotJson{
    "not-json-at-all-just-garbage",
    "not-json-at-all-just-garbage",
    "malformed JSON sentinel must NOT trigger stdout (hotfix-260517-6om); got: ",
    "malformed JSON sentinel must not enqueue a version-change row",
    false,
};

// Each scenario has a frame of its own, so the lock is released between them.
void check_treated_as_first_install(const MalformedSentinel& scenario) {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  stage(home, {.sentinel_text = scenario.text});

  const fixtures::RunResult output = run_hook_idle(home, kTestSessionInput);

  fixtures::check_success(output);
  check_no_stdout(output, scenario.no_stdout_message);
  check_lacks(output.stdout_text, scenario.garbage, "garbage string must NOT leak to stdout; got: ",
              output.stdout_text);
  check_eq(fixtures::count_version_change_rows(home, "test-vorn"), std::int64_t{0}, scenario.no_row_message);
  const std::string sentinel = require(fixtures::read_sentinel(home), "sentinel must be rewritten");
  check_contains(sentinel, "1.10.10", "sentinel must be silently rewritten to current version; got: ", sentinel);
  if (scenario.rewrite_must_drop_garbage) {
    check_lacks(sentinel, scenario.garbage, "rewritten sentinel must not retain garbage; got: ", sentinel);
  }
}

}  // namespace

void malformed_sentinel_treated_as_first_install() {
  check_treated_as_first_install(kJsonWithBadVersion);
  check_treated_as_first_install(kNotJson);
}

}  // namespace cases
