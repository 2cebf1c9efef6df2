#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fixtures/changelog.h"
#include "fixtures/run_log.h"
#include "fixtures/tool.h"
#include "harness/check.h"
#include "harness/env_guard.h"
#include "harness/env_lock.h"
#include "harness/sandbox.h"
#include "harness/text.h"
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
/// the runner what each tool run of the case was staged with and a script
/// that replays it from those files; under --keep-sandbox it keeps the
/// sandbox as the tool left it and, beside it, a copy of the staged files.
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

/// What a hook-idle case puts in its sandbox before the run, written in
/// this order: perches, changelog, sentinel.
struct Staging {
  /// Registered with `register_perch` (session "test-session"); none when
  /// empty.
  std::string_view perch = "test-vorn";
  /// Registered with `register_live_and_psyche_perches` instead, when set.
  std::string_view live_perch = {};
  std::string_view changelog = fixtures::kStandardChangelog;
  /// Written with `write_sentinel`; no sentinel when neither this nor
  /// `sentinel_text` is set.
  std::optional<std::string_view> sentinel_version = std::nullopt;
  /// Written with `write_sentinel_raw`.
  std::optional<std::string_view> sentinel_text = std::nullopt;
};

/// Stages `staging` in `home`.
void stage(const std::filesystem::path& home, const Staging& staging);

/// `vorn hook-idle` for `home` running as "1.10.10", with `input` as its
/// standard input; the case may add edits before running it.
fixtures::ToolCommand hook_idle_cmd(const std::filesystem::path& home, std::string_view input);

/// Runs `hook_idle_cmd(home, input)` to completion.
fixtures::RunResult run_hook_idle(const std::filesystem::path& home, std::string_view input);

/// Exact, case-sensitive substring test.
bool contains(std::string_view text, std::string_view piece);

/// The no-output check: standard output holds white space at most.
/// Otherwise the case fails with `message`, the untrimmed standard output
/// and then `more`.
template <class... Parts>
void check_no_stdout(const fixtures::RunResult& output, std::string_view message, const Parts&... more) {
  harness::check(harness::is_blank(output.stdout_text), message, output.stdout_text, more...);
}

/// Containment check: `text` (a text, or a tool stream however long) holds
/// `piece`. Otherwise the report shows the piece looked for under the
/// message, and the case fails with `message`.
template <class Text, class... Parts>
void check_contains(const Text& text, std::string_view piece, const Parts&... message) {
  if (contains(text, piece)) return;
  fixtures::RunLog::note_expectation(harness::quoted(piece));
  harness::fail(harness::detail::concat(message...));
}

/// The opposite check: `text` does not hold `piece`.
template <class Text, class... Parts>
void check_lacks(const Text& text, std::string_view piece, const Parts&... message) {
  if (!contains(text, piece)) return;
  fixtures::RunLog::note_expectation("the absence of " + harness::quoted(piece));
  harness::fail(harness::detail::concat(message...));
}

}  // namespace cases
