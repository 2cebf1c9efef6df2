/*
 * Implements the frame every case runs inside and the staging and launch helpers for hook-idle
 * cases. Construction follows the member order in frame.h: lock, sandbox, environment guard on the
 * sandbox, then the run log over the guard's edits. The destructor adds failure details only when
 * the case is leaving by an exception. Cases call stage before run_hook_idle, and hook_idle_cmd
 * when they need to add edits first.
 */
#include "cases/frame.h"

#include <exception>

#include "fixtures/perch.h"
#include "fixtures/sentinel.h"
#include "runner/capture.h"

namespace cases {

// The guard takes the sandbox path twice, as home and as plugin root, so it must be built after
// the sandbox; the run log then starts from the guard's edits.
CaseFrame::CaseFrame(std::optional<std::string_view> version)
    : lock_(harness::take_env_lock()),
      sandbox_(),
      guard_(sandbox_.path(), sandbox_.path(), version),
      runs_(sandbox_.path(), guard_.edits()),
      exceptions_at_start_(std::uncaught_exceptions()) {}

CaseFrame::~CaseFrame() {
  // The count taken at construction lets a frame built while another exception is in flight still
  // tell its own failure. For example, 0 at the start and 1 now means failing; 0 now returns
  // quietly.
  if (std::uncaught_exceptions() <= exceptions_at_start_) return;
  std::optional<fixtures::KeptSandbox> kept;
  // The staged copies are taken before the sandbox is marked kept; kept stays empty otherwise, and
  // the report is built either way.
  if (harness::settings().keep_sandbox) {
    kept = fixtures::keep_staged_copies(runs_.runs(), sandbox_.path());
    sandbox_.keep();
  }
  runner::add_failure_detail(fixtures::reproduction_report(runs_.runs(), runs_.expectation(), kept));
  for (const fixtures::RunRecord& run : runs_.runs()) {
    runner::attach_output(runner::Stream::kStdout, run.out.shown());
    runner::attach_output(runner::Stream::kStderr, run.err.shown());
  }
}

void stage(const std::filesystem::path& home, const Staging& staging) {
  if (!staging.perch.empty()) fixtures::register_perch(home, staging.perch);
  if (!staging.live_perch.empty()) fixtures::register_live_and_psyche_perches(home, staging.live_perch);
  fixtures::write_changelog_text(home, staging.changelog);
  if (staging.sentinel_version) fixtures::write_sentinel(home, *staging.sentinel_version);
  // When both sentinel fields are set, the raw text is written last.
  if (staging.sentinel_text) fixtures::write_sentinel_raw(home, *staging.sentinel_text);
}

fixtures::ToolCommand hook_idle_cmd(const std::filesystem::path& home, std::string_view input) {
  fixtures::ToolCommand command = fixtures::vorn_hook_idle_cmd(home, kRunningVersion);
  command.set_stdin(input);
  return command;
}

fixtures::RunResult run_hook_idle(const std::filesystem::path& home, std::string_view input) {
  return fixtures::run_tool(hook_idle_cmd(home, input));
}

bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

}  // namespace cases
