// The version block travels through the perch's own spool, and is the
// block's element rather than an INIT_SIGNOFF envelope.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "cases/cases.h"
#include "cases/frame.h"
#include "fixtures/sentinel.h"
#include "fixtures/spool.h"
#include "harness/check.h"
#include "harness/text.h"
#include "runner/utf8.h"

namespace cases {

using harness::check;
using harness::require;

// The spool database for the "test-vorn" perch must exist after the run, and its latest
// version-change body must carry the changelog element with the old and new versions.
void vorn_message_lands_on_self_perch_spool() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  stage(home, {.sentinel_version = "1.10.9"});

  const fixtures::RunResult output = run_hook_idle(home, kTestSessionInput);

  fixtures::check_success(output);
  const std::filesystem::path spool = fixtures::spool_path(home, "test-vorn");
  std::error_code error;
  // The `error_code` overload does not throw. A lookup error counts as no spool, so a filesystem
  // error fails the case instead of passing.
  const bool spool_exists = std::filesystem::exists(spool, error) && !error;
  check(spool_exists, "spool DB must exist at ", runner::utf8_lossy(spool.native()),
        " (transport regression \u2014 hotfix-260517-6om)");
  const std::string body =
      require(fixtures::latest_version_change_body(home, "test-vorn"), "version-change message must be in spool");
  for (const std::string_view piece : {"<zem-version-changelog>", "<old>1.10.9</old>", "<new>1.10.10</new>"}) {
    check_contains(body, piece, "got: ", body);
  }
  // Lowercasing the body as ASCII means an envelope opening written in any letter case still
  // matches the lowercase pattern.
  check_lacks(harness::ascii_lowercase(body), R"(<event type="init_signoff")",
              "version-change body must not match INIT_SIGNOFF envelope shape: ", body);
}

}  // namespace cases
