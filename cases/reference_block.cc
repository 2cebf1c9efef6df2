// The version block of a one-step change against the invariants every block
// must meet, then, for information only, against the stored canonical copy.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "cases/cases.h"
#include "cases/frame.h"
#include "fixtures/files.h"
#include "fixtures/spool.h"
#include "fixtures/tool.h"
#include "runner/capture.h"
#include "harness/check.h"
#include "harness/text.h"
#include "runner/utf8.h"

namespace cases {
namespace {

using harness::check;
using harness::require;

// Checked in this order; a failure names the first missing one.
constexpr std::array<std::string_view, 10> kRequiredPieces{
    "<zem-version-changelog>",
    "</zem-version-changelog>",
    "<old>1.10.9</old>",
    "<new>1.10.10</new>",
    "<step_count>1</step_count>",
    "<changelog_path>$ZUZUZA_PLUGIN_ROOT/CHANGELOG.md</changelog_path>",
    R"("Yes, full changelog")",
    R"("Yes, highlights only")",
    R"("Skip")",
    "read $ZUZUZA_PLUGIN_ROOT/CHANGELOG.md",
};

constexpr std::array<std::string_view, 5> kPlaceholders{"{old}", "{new}", "{step_count}", "{old_date}", "{new_date}"};

// Relative on purpose: the suite runs from the directory that holds tests/.
constexpr std::string_view kReferencePath = "tests/fixtures/version_changelog_block_reference.txt";

// An installed suite's own copy, relative to the directory of its executable;
// read only when the working directory has no reference file at all.
constexpr std::string_view kInstalledReferenceFromSuite =
    "../share/vorn-acceptance/version_changelog_block_reference.txt";

/// The reference file to compare with: the one in the working directory when
/// anything exists there, else an installed suite's copy when it exists,
/// else the working-directory path (which then reads as missing).
std::filesystem::path reference_path() {
  const std::filesystem::path in_working_directory(kReferencePath);
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(in_working_directory, error))) {
    return in_working_directory;
  }
  if (const std::optional<std::filesystem::path> dir = fixtures::suite_directory()) {
    const std::filesystem::path installed = *dir / kInstalledReferenceFromSuite;
    if (std::filesystem::exists(installed, error)) return installed.lexically_normal();
  }
  return in_working_directory;
}

/// Notes on standard error when the stored reference is missing or no longer
/// matches `body`; never fails. The notes name the file compared with.
void compare_with_reference(const std::string& body) {
  const std::filesystem::path path = reference_path();
  const std::optional<std::string> reference = fixtures::read_file(path);
  if (!reference || !runner::is_valid_utf8(*reference)) {
    runner::eprint("NOTE: reference file at " + path.string() +
                         " missing. Regenerate via `make reference-block`.\n");
    return;
  }
  if (harness::trim_unicode_whitespace(*reference) != harness::trim_unicode_whitespace(body)) {
    runner::eprint("NOTE: reference file at " + path.string() +
                         " differs from live output. Regenerate via `make reference-block`.\n");
  }
}

}  // namespace

void block_reason_matches_reference_invariants() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  stage(home, {.perch = "reference-perch", .sentinel_version = "1.10.9"});

  const fixtures::RunResult output = run_hook_idle(home, kTestSessionInput);

  check(output.status.success(), "vorn exited non-zero: ", output.status, " stderr=", output.stderr_text);
  check_no_stdout(output, "Stop hook must produce no stdout (hotfix-260517-6om); got: ");
  const std::string body =
      require(fixtures::latest_version_change_body(home, "reference-perch"), "version-change body must be in spool");
  for (const std::string_view piece : kRequiredPieces) {
    check_contains(body, piece, "reason missing required substring: ", harness::quoted(piece), "\nfull reason:\n",
                   body);
  }
  for (const std::string_view placeholder : kPlaceholders) {
    check_lacks(body, placeholder, "reason contains unsubstituted placeholder ", harness::quoted(placeholder),
                " \u2014 string-format template regression\nfull reason:\n", body);
  }
  compare_with_reference(body);
}

}  // namespace cases
