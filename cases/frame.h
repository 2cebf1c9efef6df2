#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "fixtures/run_log.h"
#include "fixtures/tool.h"
#include "harness/env_guard.h"
#include "harness/env_lock.h"
#include "harness/sandbox.h"
#include "harness/strays.h"

namespace cases {

/// The version every hook-idle case runs the tool as.
inline constexpr std::string_view kRunningVersion = "1.10.10";

/// The hook input naming "test-session", the session of every perch that
/// `register_perch` writes.
inline constexpr std::string_view kTestSessionInput = R"({"session_id":"test-session"})";

/// What every case runs inside: the environment lock, a fresh sandbox, and
/// the environment guard pointing home and plugin root at the sandbox and
/// setting the running version (or removing it when there is none).
/// Destruction runs in reverse: the guard restores the environment, the
/// sandbox is removed, the lock is released, on every path out of the case.
/// When the case is failing (left by an exception), the frame first hands
/// the runner a reproduction of every tool run the case made, and keeps the
/// sandbox instead of removing it under --keep-sandbox.
class CaseFrame {
 public:
  explicit CaseFrame(std::optional<std::string_view> version);
  ~CaseFrame();
  CaseFrame(const CaseFrame&) = delete;
  CaseFrame& operator=(const CaseFrame&) = delete;

  /// The sandbox: the home and plugin root of every fixture and run.
  const std::filesystem::path& home() const { return sandbox_.path(); }

 private:
  harness::EnvLockHold lock_;
  harness::Sandbox sandbox_;
  harness::EnvGuard guard_;
  fixtures::RunLog runs_;
  int exceptions_at_start_;
  harness::StraySweep strays_;
};

/// `vorn hook-idle` for `home` running as "1.10.10", with `input` as its
/// standard input; the case may add edits before running it.
fixtures::ToolCommand hook_idle_cmd(const std::filesystem::path& home, std::string_view input);

/// Runs `hook_idle_cmd(home, input)` to completion.
fixtures::RunResult run_hook_idle(const std::filesystem::path& home, std::string_view input);

/// Exact, case-sensitive substring test.
bool contains(std::string_view text, std::string_view piece);

}  // namespace cases
