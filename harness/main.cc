// Entry point of the acceptance suite: the case registry and the command line
// go to the runner, and the process exits with the runner's status.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cases/cases.h"
#include "fixtures/tool.h"
#include "harness/case.h"
#include "harness/runner.h"

namespace {

// In definition order. Names are final: users filter and skip by them.
constexpr harness::Case kCases[] = {
    {"first_install_silent_writes_sentinel", cases::first_install_silent_writes_sentinel},
    {"single_step_mismatch_emits_block", cases::single_step_mismatch_emits_block},
    {"multi_step_mismatch_emits_block_with_step_count", cases::multi_step_mismatch_emits_block_with_step_count},
    {"sentinel_equal_no_emit", cases::sentinel_equal_no_emit},
    {"vorn_echo_commune_guard_skips_emission", cases::vorn_echo_commune_guard_skips_emission},
    {"no_perch_skips_emission", cases::no_perch_skips_emission},
    {"stop_hook_active_skips_emission", cases::stop_hook_active_skips_emission},
    {"version_remind_rollback_round_trip", cases::version_remind_rollback_round_trip},
    {"version_remind_missing_arg_exits_nonzero", cases::version_remind_missing_arg_exits_nonzero},
    {"version_remind_non_semver_exits_1", cases::version_remind_non_semver_exits_1},
    {"malformed_sentinel_treated_as_first_install", cases::malformed_sentinel_treated_as_first_install},
    {"block_reason_matches_reference_invariants", cases::block_reason_matches_reference_invariants},
    {"echo_commune_does_not_spawn_when_version_block_fires", cases::echo_commune_does_not_spawn_when_version_block_fires},
    {"stop_hook_produces_no_stdout_on_mismatch", cases::stop_hook_produces_no_stdout_on_mismatch},
    {"vorn_message_lands_on_self_perch_spool", cases::vorn_message_lands_on_self_perch_spool},
    {"step_count_floors_to_one_when_changelog_missing_new_entry",
     cases::step_count_floors_to_one_when_changelog_missing_new_entry},
};

}  // namespace

int main(int argc, char** argv) {
  // A tool that stops reading its input must not take the suite down with it.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> args(argv + 1, argv + argc);
  const harness::ParseResult parsed = harness::parse_runner_options(args);
  if (!parsed.options) {
    std::fprintf(stderr, "error: %s\n\n%s", parsed.error.c_str(),
                 harness::runner_usage(argc > 0 ? argv[0] : "vorn-acceptance").c_str());
    return 101;
  }
  const harness::RunnerOptions& options = *parsed.options;

  fixtures::ToolSettings tool;
  if (options.tool) {
    tool.tool = *options.tool;
  } else if (const char* from_env = std::getenv("VORN_TOOL"); from_env && *from_env) {
    tool.tool = from_env;
  }
  tool.timeout = options.timeout;
  fixtures::configure_tool(std::move(tool));

  return harness::run_cases(kCases, options);
}
