// Entry point of the acceptance suite: the case registry, the command line
// and the suite's own options go to the runner, and the process exits with
// the runner's status.

#include <csignal>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/tool.h"
#include "harness/registry.h"
#include "harness/env_lock.h"
#include "harness/settings.h"
#include "process/process.h"
#include "runner/test_main.h"

namespace {

// Longer than any run of the tool could sensibly be allowed, and far inside
// the range of std::chrono::milliseconds.
constexpr double kMaxTimeoutSeconds = 1e9;

/// SECS of `option`: a positive number of seconds, rounded up to whole
/// milliseconds.
std::chrono::milliseconds parse_seconds(std::string_view option, std::string_view text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds);
  if (error != std::errc() || stop != end || !std::isfinite(seconds) || seconds <= 0 ||
      seconds > kMaxTimeoutSeconds) {
    throw runner::UsageError("argument for " + std::string(option) + " must be a positive number of seconds (was " +
                             std::string(text) + ")");
  }
  // A positive limit never rounds down to "no time at all".
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::ceil(seconds * 1000)));
}

constexpr std::string_view kHelpEpilogue =
    "The suite checks a vorn executable: the one --tool names, else the one\n"
    "$VORN_TOOL names, else the reference vorn installed with the suite.\n"
    "The report of a failing case replays each tool run from the files it was\n"
    "staged with. With --keep-sandbox, the sandbox of every failing case is\n"
    "kept as the tool left it, beside a copy of the staged files.\n"
    "Whatever a tool run starts is killed with the run, and at the latest\n"
    "when its case ends.\n"
    "\n"
    "Every case holds one lock from its first step to the end of its clean-up,\n"
    "so the cases run one at a time whatever --test-threads says; their lines\n"
    "come in the order they finish.\n";

}  // namespace

int main(int argc, char** argv) {
  // A tool that stops reading its input must not take the suite down with it.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    // Whatever a tool run starts stays below the suite, to be killed with
    // its run; and a tool running as the same user cannot reach into the
    // suite through /proc.
    process::adopt_orphans();
    process::make_undumpable();
  } catch (const process::Error& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 101;
  }

  harness::Settings settings;
  if (const char* from_env = std::getenv("VORN_TOOL"); from_env && *from_env) {
    settings.tool = from_env;
    settings.tool_source = "VORN_TOOL";
  }
  std::optional<harness::SettingsInUse> in_use;

  runner::Suite suite;
  suite.version = VORN_ACCEPTANCE_VERSION;
  suite.help_epilogue = kHelpEpilogue;
  suite.options = {
      {"--tool", "PATH", "The vorn executable to check (default: $VORN_TOOL, then the bundled one)",
       [&settings](std::string_view value) {
         if (value.empty()) throw runner::UsageError("argument for --tool must be a file path");
         settings.tool = std::string(value);
         settings.tool_source = "--tool";
       }},
      {"--timeout", "SECS", "Kill a tool run still going after SECS seconds (default: no limit)",
       [&settings](std::string_view value) { settings.timeout = parse_seconds("--timeout", value); }},
      {"--leak-timeout", "SECS",
       "Kill what a tool run started if it holds the output open SECS seconds after the tool exited (default: 5)",
       [&settings](std::string_view value) { settings.leak_timeout = parse_seconds("--leak-timeout", value); }},
      {"--keep-sandbox", "", "Keep the sandbox of every failing case and print its path",
       [&settings](std::string_view) { settings.keep_sandbox = true; }},
  };
  suite.prepare = [&settings, &in_use] {
    if (const fixtures::Runnable probe = fixtures::probe_named_tool(settings); !probe) {
      throw runner::UsageError("the vorn tool to check cannot be run: " + probe.why);
    }
    in_use.emplace(settings);
  };
  suite.properties = [&settings] {
    return std::vector<std::pair<std::string, std::string>>{
        {"tool", fixtures::configured_tool(settings).string()},
        {"suite_version", VORN_ACCEPTANCE_VERSION},
    };
  };
  suite.interrupt = [] {
    harness::interrupt_env_lock();
    process::interrupt_all();
  };
  suite.slow_case_hint = "(use --timeout SECS to bound each tool run)";

  const std::vector<std::string> args(argv, argv + argc);
  return runner::test_main(args, harness::case_registry(), suite);
}
