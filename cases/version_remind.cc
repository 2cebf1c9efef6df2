// `vorn version-remind`: a rollback written into the sentinel, and the two
// ways an argument is rejected.

#include <filesystem>
#include <string>
#include <system_error>

#include "cases/cases.h"
#include "cases/frame.h"
#include "fixtures/sentinel.h"
#include "fixtures/tool.h"
#include "harness/check.h"
#include "harness/text.h"

namespace cases {
namespace {

using harness::check;
using harness::check_eq;
using harness::require;

/// True when anything at all is at `path`, a dangling link included. A path
/// whose kind cannot be found out is not known to be absent, so it counts.
bool anything_at(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

void version_remind_rollback_round_trip() {
  const CaseFrame frame(kRunningVersion);
  const auto& home = frame.home();
  fixtures::write_sentinel(home, "1.10.10");

  const fixtures::RunResult output = fixtures::run_tool(fixtures::vorn_version_remind_cmd(home, "1.10.9"));

  check(output.status.success(), "exit non-zero: ", output.status);
  const std::string sentinel = require(fixtures::read_sentinel(home), "sentinel must exist");
  check_contains(sentinel, R"("version":"1.10.9")", "sentinel rolled back to 1.10.9; got: ", sentinel);
}

void version_remind_missing_arg_exits_nonzero() {
  const CaseFrame frame(std::nullopt);
  const auto& home = frame.home();

  const fixtures::RunResult output = fixtures::run_tool(fixtures::vorn_version_remind_cmd(home, std::nullopt));

  check(!output.status.success(),
        "missing positional must exit non-zero (the tool's argument parser emits the error); got: ", output.status);
  // Not trimmed: a usage text of white space alone still counts.
  check(!output.stderr_text.empty(), "the tool's argument parser must emit usage / error to stderr");
}

void version_remind_non_semver_exits_1() {
  const CaseFrame frame(std::nullopt);
  const auto& home = frame.home();

  const fixtures::RunResult output = fixtures::run_tool(fixtures::vorn_version_remind_cmd(home, "not-a-version"));

  check_eq(output.status.code.value_or(-1), 1, "non-semver arg must exit 1; stderr=" + output.stderr_text);
  // ASCII lowering is as good as full Unicode lowering here: no non-ASCII
  // character lowers to any of the ASCII letters of "semver".
  check_contains(harness::ascii_lowercase(output.stderr_text), "semver", "stderr must mention `semver`; got: ",
                 output.stderr_text);
  // The file itself, not read_sentinel: a sentinel that is not valid UTF-8
  // would read as absent and slip through.
  check(!anything_at(home / fixtures::kSentinelFile), "sentinel must not be written on validation failure");
}

}  // namespace cases
