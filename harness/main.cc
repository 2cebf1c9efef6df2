// Entry point of the acceptance suite: the case registry, the command line
// and the suite's own options go to the runner, and the process exits with
// the runner's status.

#include <csignal>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/tool.h"
#include "harness/registry.h"
#include "harness/sandbox.h"
#include "process/process.h"
#include "runner/test_main.h"

namespace {

// Longer than any run of the tool could sensibly be allowed, and far inside
// the range of std::chrono::milliseconds.
constexpr double kMaxTimeoutSeconds = 1e9;

std::chrono::milliseconds parse_timeout(std::string_view text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds);
  if (error != std::errc() || stop != end || !std::isfinite(seconds) || seconds <= 0 ||
      seconds > kMaxTimeoutSeconds) {
    throw runner::UsageError("argument for --timeout must be a positive number of seconds (was " +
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
    "\n"
    "Every case holds one lock from its first step to the end of its clean-up,\n"
    "so the cases run one at a time whatever --test-threads says; their lines\n"
    "come in the order they finish.\n";

}  // namespace

int main(int argc, char** argv) {
  // A tool that stops reading its input must not take the suite down with it.
  std::signal(SIGPIPE, SIG_IGN);

  fixtures::ToolSettings tool;
  if (const char* from_env = std::getenv("VORN_TOOL"); from_env && *from_env) tool.tool = from_env;

  runner::Suite suite;
  suite.version = VORN_ACCEPTANCE_VERSION;
  suite.help_epilogue = kHelpEpilogue;
  suite.options = {
      {"--tool", "PATH", "The vorn executable to check (default: $VORN_TOOL, then the bundled one)",
       [&tool](std::string_view value) {
         if (value.empty()) throw runner::UsageError("argument for --tool must be a file path");
         tool.tool = std::string(value);
       }},
      {"--timeout", "SECS", "Kill a tool run still going after SECS seconds (default: no limit)",
       [&tool](std::string_view value) { tool.timeout = parse_timeout(value); }},
      {"--keep-sandbox", "", "Keep the sandbox of every failing case and print its path",
       [](std::string_view) { harness::set_keep_failed_sandboxes(true); }},
  };
  suite.prepare = [&tool] {
    fixtures::configure_tool(tool);
    if (const std::optional<std::string> problem = fixtures::named_tool_problem()) {
      throw runner::UsageError("the vorn tool to check cannot be run: " + *problem);
    }
  };
  suite.properties = [] {
    return std::vector<std::pair<std::string, std::string>>{
        {"tool", fixtures::configured_tool().string()},
        {"suite_version", VORN_ACCEPTANCE_VERSION},
    };
  };
  suite.interrupt = [] { process::interrupt_all(); };
  suite.slow_case_hint = "(use --timeout SECS to bound each tool run)";

  const std::vector<std::string> args(argv, argv + argc);
  return runner::test_main(args, harness::case_registry(), suite);
}
