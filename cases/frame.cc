#include "cases/frame.h"

namespace cases {

CaseFrame::CaseFrame(std::optional<std::string_view> version)
    : lock_(harness::take_env_lock()), sandbox_(), guard_(sandbox_.path(), sandbox_.path(), version) {}

fixtures::ToolCommand hook_idle_cmd(const std::filesystem::path& home, std::string_view input) {
  fixtures::ToolCommand command = fixtures::vorn_hook_idle_cmd(home, kRunningVersion);
  command.set_stdin(input);
  return command;
}

fixtures::RunResult run_hook_idle(const std::filesystem::path& home, std::string_view input) {
  return fixtures::run(hook_idle_cmd(home, input));
}

bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

}  // namespace cases
