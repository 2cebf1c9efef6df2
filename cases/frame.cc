#include "cases/frame.h"

#include <exception>

#include "runner/capture.h"

namespace cases {

CaseFrame::CaseFrame(std::optional<std::string_view> version)
    : lock_(harness::take_env_lock()),
      sandbox_(),
      guard_(sandbox_.path(), sandbox_.path(), version),
      runs_(guard_.edits()),
      exceptions_at_start_(std::uncaught_exceptions()) {}

CaseFrame::~CaseFrame() {
  if (std::uncaught_exceptions() <= exceptions_at_start_) return;
  std::optional<std::filesystem::path> kept;
  if (harness::settings().keep_sandbox) {
    sandbox_.keep();
    kept = sandbox_.path();
  }
  runner::add_failure_detail(fixtures::reproduction_report(runs_.runs(), kept));
  for (const fixtures::RunRecord& run : runs_.runs()) {
    runner::attach_output(runner::Stream::kStdout, run.stdout_head);
    runner::attach_output(runner::Stream::kStderr, run.stderr_head);
  }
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
