// The guards that keep the tool silent despite an older sentinel, and the
// early return once the version block has been enqueued.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cases/cases.h"
#include "cases/frame.h"
#include "fixtures/perch.h"
#include "fixtures/sentinel.h"
#include "fixtures/spool.h"
#include "harness/check.h"
#include "harness/text.h"
#include "runner/utf8.h"

namespace cases {
namespace {

using harness::check;
using harness::check_eq;
using harness::require;

constexpr std::string_view kNoSessionInput = "{}";
constexpr std::string_view kStopHookActiveInput = R"({"session_id":"test-session","stop_hook_active":true})";
constexpr std::string_view kLiveSessionInput = R"({"session_id":"test-session-live"})";

/// The directories directly inside `home`/vornery, in listing order. Nothing
/// when the registry cannot be listed; an entry whose kind cannot be found
/// out (links followed) is not a directory. A listing error part-way ends
/// the listing, since the iterator cannot go on past it.
std::vector<std::filesystem::path> perch_directories(const std::filesystem::path& home) {
  // Listing uses error codes throughout, so a missing vornery yields an empty list instead of
  // throwing.
  std::vector<std::filesystem::path> found;
  std::error_code error;
  std::filesystem::directory_iterator entry(home / "vornery", error);
  // increment(error) stores any failure in error, which ends the loop on the next check.
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    std::error_code kind_error;
    // A failure to find an entry's kind is treated as "not a directory", so that entry is skipped,
    // not the whole listing.
    if (std::filesystem::is_directory(entry->path(), kind_error) && !kind_error) found.push_back(entry->path());
  }
  return found;
}

// Lossy conversion lets a path that is not valid UTF-8 still appear in a failure message.
std::string path_text(const std::filesystem::path& path) { return runner::utf8_lossy(path.native()); }

}  // namespace

void vorn_echo_commune_guard_skips_emission() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  // "1.10.9" is older than the running "1.10.10", so without the guard this setup would take the
  // mismatch path.
  stage(home, {.sentinel_version = "1.10.9"});
  const std::string baseline = require(fixtures::read_sentinel(home));

  const fixtures::RunResult output =
      fixtures::run_tool(hook_idle_cmd(home, kTestSessionInput).add_env("VORN_ECHO_COMMUNE", "1"));

  fixtures::check_success(output);
  check_no_stdout(output, "guard must produce no stdout; got: ");
  check_eq(fixtures::count_version_change_rows(home, "test-vorn"), std::int64_t{0}, "guard must skip spool enqueue");
  // An unchanged sentinel shows the guard stopped the run before the sentinel rewrite that the
  // mismatch path does.
  check_eq(baseline, require(fixtures::read_sentinel(home)),
           "guard runs BEFORE mismatch check + sentinel write \u2014 sentinel must be unchanged");
}

void no_perch_skips_emission() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  // An empty perch registers nothing; the older sentinel is still staged, so only the missing
  // perch can keep the tool quiet.
  stage(home, {.perch = {}, .sentinel_version = "1.10.9"});
  const std::string baseline = require(fixtures::read_sentinel(home));

  // The empty JSON object names no session, so there is no session to match against a perch.
  const fixtures::RunResult output = run_hook_idle(home, kNoSessionInput);

  fixtures::check_success(output);
  check_no_stdout(output, "no-perch must produce no stdout; got: ");
  // Since no perch should be found, every directory in the registry is checked for rows, each by
  // its directory name, not just "test-vorn".
  for (const std::filesystem::path& perch_dir : perch_directories(home)) {
    const std::string perch = runner::utf8_lossy(perch_dir.filename().native());
    check_eq(fixtures::count_version_change_rows(home, perch), std::int64_t{0},
             "no-perch case must not create any version-change spool row (found one at " + path_text(perch_dir) + ")");
  }
  check_eq(baseline, require(fixtures::read_sentinel(home)), "sentinel must be unchanged when perch absent");
}

// Same setup as the mismatch cases; the only difference is stop_hook_active in the input.
void stop_hook_active_skips_emission() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  stage(home, {.sentinel_version = "1.10.9"});
  const std::string baseline = require(fixtures::read_sentinel(home));

  const fixtures::RunResult output = run_hook_idle(home, kStopHookActiveInput);

  fixtures::check_success(output);
  check_no_stdout(output, "stop_hook_active must produce no stdout; got: ");
  check_eq(fixtures::count_version_change_rows(home, "test-vorn"), std::int64_t{0},
           "stop_hook_active must short-circuit before spool enqueue (Pitfall 4)");
  check_eq(baseline, require(fixtures::read_sentinel(home)), "sentinel must be unchanged");
}

void echo_commune_does_not_spawn_when_version_block_fires() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  // perch is cleared so that only the live perch and its psyche companion are registered.
  stage(home, {.perch = {}, .live_perch = "test-live", .sentinel_version = "1.10.9"});

  const fixtures::RunResult output = run_hook_idle(home, kLiveSessionInput);

  // Only the exit status is checked here; the standard error text is not included in the message.
  check(output.status.success(), "exit non-zero: ", output.status);
  check_no_stdout(output, "Stop hook must produce no stdout (hotfix-260517-6om); got: ");
  const std::string body =
      require(fixtures::latest_version_change_body(home, "test-live"),
              "expected version-change message in spool (mismatch present + perch resolved + sentinel mismatched)");
  check_contains(body, "<zem-version-changelog>", "got: ", body);
  const std::filesystem::path companion_marker = home / "vornery" / "test-live-psyche" / ".more-done";
  // The named companion is checked first, then each directory under vornery, so a marker in any
  // perch fails the case.
  check(!fixtures::more_done_marker_present(home, "test-live-psyche"), ".more-done was created at ",
        path_text(companion_marker),
        " \u2014 version-block emission should have early-returned BEFORE spawn_echo_commune_if_live "
        "(REVIEW-FIX #2 broken)");
  for (const std::filesystem::path& perch_dir : perch_directories(home)) {
    const std::filesystem::path marker = perch_dir / ".more-done";
    check(!fixtures::more_done_marker_present(home, perch_dir.filename().native()), ".more-done found at ",
          path_text(marker), " \u2014 early-return on Emitted is broken");
  }
  const std::string sentinel = require(fixtures::read_sentinel(home), "sentinel must exist");
  // On the mismatch path the sentinel must now hold the running version, unlike in the guard cases
  // above.
  check_contains(sentinel, "1.10.10", "sentinel must be rewritten to NEW version on the mismatch path; got: ",
                 sentinel);
}

}  // namespace cases
