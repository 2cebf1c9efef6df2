// A stand-in suite for the runner's own tests: a handful of fake cases that
// pass, fail, print and wait in every way a real case can, behind the same
// entry as a real suite.

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runner/capture.h"
#include "runner/test_main.h"

namespace {

void passes() {}

void fails_with_message() { throw std::runtime_error("expected <tag> & \"quoted\"\nsecond line"); }

void prints_note_then_passes() { runner::eprint("note from a passing case\n"); }

void throws_runtime_error() { throw std::runtime_error("runtime error from a case"); }

void fails_with_details() {
  runner::eprint("printed before failing\n");
  runner::add_failure_detail("detail: \x1b[31mcoloured\x1b[0m\r");
  runner::attach_output(runner::Stream::kStdout, "tool stdout");
  runner::attach_output(runner::Stream::kStderr, "tool stderr");
  throw std::runtime_error("failed with details");
}

// Sleeps for $RUNNER_DEMO_SLEEP_MS when set, so that a test can signal a
// run in the middle of a case.
void sleeps_when_asked() {
  if (const char* ms = std::getenv("RUNNER_DEMO_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  }
}

constexpr runner::TestCase kCases[] = {
    {"passes", passes},
    {"fails_with_message", fails_with_message},
    {"prints_note_then_passes", prints_note_then_passes},
    {"throws_runtime_error", throws_runtime_error},
    {"fails_with_details", fails_with_details},
    {"sleeps_when_asked", sleeps_when_asked},
};

}  // namespace

int main(int argc, char** argv) {
  runner::Suite suite;
  suite.version = "0.0.1";
  suite.options = {{"--fail-setup", "", "Reject the run before any case starts",
                    [](std::string_view) { throw runner::UsageError("setup rejected"); }}};
  suite.properties = [] { return std::vector<std::pair<std::string, std::string>>{{"flavour", "demo"}}; };
  return runner::test_main(std::vector<std::string>(argv, argv + argc), kCases, suite);
}
