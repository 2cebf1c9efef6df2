// A stand-in suite for the runner's own tests: a handful of fake cases that
// pass, fail, print and wait in every way a real case can, behind the same
// entry as a real suite. With RUNNER_DEMO_MORE set it has a few more, for
// the tests that need them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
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

// What a case that prints whatever a broken tool would print leaves in every
// place a report shows: captured output, message, details and attachments.
constexpr std::string_view kControls =
    "\x1b[2J\x1b]0;title\x07\x1b[?1049h raw\r\x08 c1 \xC2\x9B" "31m bidi \xE2\x80\xAE" "dlrow\xE2\x81\xA6 end\n";

void prints_controls() {
  runner::eprint(kControls);
  runner::add_failure_detail(std::string(kControls));
  runner::attach_output(runner::Stream::kStdout, kControls);
  runner::attach_output(runner::Stream::kStderr, kControls);
  throw std::runtime_error(std::string(kControls));
}

// A lock like a real suite's, which the first case holds until the run is
// interrupted, while the second waits for it and so never starts.
std::mutex lock_mutex;
std::condition_variable lock_changed;
bool lock_held = false;
bool interrupted = false;

void holds_the_lock() {
  std::unique_lock<std::mutex> hold(lock_mutex);
  lock_held = true;
  lock_changed.notify_all();
  lock_changed.wait_for(hold, std::chrono::seconds(20), [] { return interrupted; });
  lock_held = false;
}

void waits_for_the_lock() {
  std::unique_lock<std::mutex> hold(lock_mutex);
  // Only once the other case holds it, so that which one waits is fixed.
  lock_changed.wait_for(hold, std::chrono::seconds(20), [] { return lock_held || interrupted; });
  lock_changed.wait_for(hold, std::chrono::seconds(20), [] { return !lock_held || interrupted; });
  if (interrupted) throw runner::NotRun("interrupted while waiting for the lock");
}

constexpr runner::TestCase kMoreCases[] = {
    {"holds_the_lock", holds_the_lock},
    {"prints_controls", prints_controls},
    {"waits_for_the_lock", waits_for_the_lock},
};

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
  suite.interrupt = [] {
    const std::lock_guard<std::mutex> hold(lock_mutex);
    interrupted = true;
    lock_changed.notify_all();
  };
  suite.slow_case_hint = "(a hint)";
  std::vector<runner::TestCase> cases(std::begin(kCases), std::end(kCases));
  if (std::getenv("RUNNER_DEMO_MORE") != nullptr) cases.insert(cases.end(), std::begin(kMoreCases), std::end(kMoreCases));
  return runner::test_main(std::vector<std::string>(argv, argv + argc), cases, suite);
}
