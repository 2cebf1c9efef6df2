// End-to-end tests of the runner: the demo suite runs as a child process and
// its report, exit status and JUnit file are checked as a user would see
// them.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness/runner_test_process.h"

namespace harness {
namespace {

using testing::DemoRun;
using Args = std::vector<std::string>;

DemoRun demo(const Args& args) { return testing::run_program(RUNNER_DEMO_PATH, args); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The report with every duration replaced by "T", for exact comparison.
std::string without_times(const std::string& report) {
  static const std::regex duration(R"(<\d+\.\d{3}s>|finished in \d+\.\d{2}s)");
  std::string out = std::regex_replace(report, duration, "T");
  return out;
}

// Outcome per case from the "test NAME ... RESULT <T>" lines, in report order.
std::vector<std::pair<std::string, std::string>> outcomes(const std::string& report) {
  static const std::regex line(R"(^test (\w+) \.\.\. (ok|FAILED) <\d+\.\d{3}s>$)");
  std::vector<std::pair<std::string, std::string>> found;
  std::istringstream in(report);
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line)) found.emplace_back(match[1], match[2]);
  }
  return found;
}

const std::map<std::string, std::string> kExpectedOutcomes = {
    {"passes", "ok"},
    {"fails_with_message", "FAILED"},
    {"prints_note_then_passes", "ok"},
    {"throws_runtime_error", "FAILED"},
    {"fails_holding_env_lock", "FAILED"},
    {"takes_env_lock_and_passes", "ok"},
};

constexpr const char* kFailures =
    "\nfailures:\n"
    "\n"
    "---- fails_with_message stdout ----\n"
    "expected <tag> & \"quoted\"\n"
    "second line\n"
    "\n"
    "---- throws_runtime_error stdout ----\n"
    "runtime error from a case\n"
    "\n"
    "---- fails_holding_env_lock stdout ----\n"
    "holding the environment lock\n"
    "failed while holding the environment lock\n"
    "\n"
    "failures:\n"
    "    fails_with_message\n"
    "    throws_runtime_error\n"
    "    fails_holding_env_lock\n"
    "\n"
    "test result: FAILED. 3 passed; 3 failed; 0 filtered out; T\n"
    "\n";

TEST(RunnerDemo, FailedRunReportsEachCaseThenFailuresThenSummary) {
  const DemoRun run = demo({});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.err, "");
  const std::string report = without_times(run.out);
  ASSERT_EQ(report.rfind("\nrunning 6 tests\n", 0), 0u) << run.out;

  // Every line is whole: the header, six case lines in some order, then the
  // sections, exactly.
  const auto found = outcomes(run.out);
  EXPECT_EQ(std::map(found.begin(), found.end()), kExpectedOutcomes) << run.out;
  const std::size_t sections = std::string("\nrunning 6 tests\n").size() + 6 * std::string("test  ... ok T\n").size();
  std::size_t case_lines_size = 0;
  for (const auto& [name, outcome] : found) case_lines_size += std::string("test  ...  T\n").size() + name.size() + outcome.size();
  EXPECT_EQ(report.substr(std::string("\nrunning 6 tests\n").size() + case_lines_size), kFailures) << run.out;
  (void)sections;
  // A passing case's output stays hidden by default.
  EXPECT_FALSE(contains(run.out, "note from a passing case"));
}
