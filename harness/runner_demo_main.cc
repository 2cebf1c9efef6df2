// A stand-in suite for the runner's own tests: a handful of fake cases that
// pass, fail and print in every way a real case can, behind the same entry
// point as the real suite.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness/case.h"
#include "harness/case_output.h"
#include "harness/check.h"
#include "harness/env_lock.h"
#include "harness/runner.h"

namespace {

void passes() {}

void fails_with_message() { throw harness::CaseFailure("expected <tag> & \"quoted\"\nsecond line"); }

void prints_note_then_passes() { harness::case_eprint("note from a passing case\n"); }

void throws_runtime_error() { throw std::runtime_error("runtime error from a case"); }

void fails_holding_env_lock() {
  const harness::EnvLockHold hold = harness::take_env_lock();
  harness::case_eprint("holding the environment lock\n");
  throw harness::CaseFailure("failed while holding the environment lock");
}

void takes_env_lock_and_passes() { const harness::EnvLockHold hold = harness::take_env_lock(); }

constexpr harness::Case kCases[] = {
    {"passes", passes},
    {"fails_with_message", fails_with_message},
    {"prints_note_then_passes", prints_note_then_passes},
    {"throws_runtime_error", throws_runtime_error},
    {"fails_holding_env_lock", fails_holding_env_lock},
    {"takes_env_lock_and_passes", takes_env_lock_and_passes},
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const harness::ParseResult parsed = harness::parse_runner_options(args);
  if (!parsed.options) {
    std::fprintf(stderr, "error: %s\n\n%s", parsed.error.c_str(),
                 harness::runner_usage(argc > 0 ? argv[0] : "runner_demo").c_str());
    return 101;
  }
  return harness::run_cases(kCases, *parsed.options);
}
