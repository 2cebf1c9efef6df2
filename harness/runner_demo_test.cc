// End-to-end tests of the runner: the demo suite runs as a child process and
// its report, exit status and JUnit file are checked as a user sees them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/runner_test_process.h"

namespace harness {
namespace {

using testing::DemoRun;
using Args = std::vector<std::string>;
using Outcomes = std::vector<std::pair<std::string, std::string>>;

// Runs the demo executable, whose path comes from the RUNNER_DEMO_PATH macro, and returns its exit
// status and both streams.
DemoRun demo(const Args& args) { return testing::run_program(RUNNER_DEMO_PATH, args); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The console report cut into its three parts: the "running" header, the
// per-case lines (outcomes in the order they were printed) and the rest, with
// the run's duration blanked out.
struct Report {
  std::string header;
  Outcomes outcomes;
  std::string rest;
};

// Takes the first two lines as the header: an empty line, then "running N tests". The case lines
// follow for as long as each one matches the ok/FAILED pattern with a three-decimal time.
// Everything after the last matching line becomes rest, with the summary's two-decimal duration
// replaced by T so that it compares as plain text.
Report split_report(const std::string& out) {
  static const std::regex case_line(R"(test (\w+) \.\.\. (ok|FAILED) <\d+\.\d{3}s>)");
  static const std::regex finished(R"(finished in \d+\.\d{2}s)");
  Report report;
  std::istringstream in(out);
  std::string line;
  for (int i = 0; i < 2 && std::getline(in, line); ++i) report.header += line + "\n";
  // tellg gives the offset just after the header, or -1 once the stream has failed or hit the end
  // of input.
  std::streampos rest_start = in.tellg();
  while (std::getline(in, line)) {
    std::smatch match;
    // The first line that is not a case line ends the outcomes, so rest starts with the blank line
    // before the failures or the summary.
    if (!std::regex_match(line, match, case_line)) break;
    report.outcomes.emplace_back(match[1], match[2]);
    rest_start = in.tellg();
  }
  // A position of -1 means nothing follows, so rest stays empty.
  if (rest_start != std::streampos(-1)) {
    report.rest = std::regex_replace(out.substr(static_cast<std::size_t>(rest_start)), finished, "finished in T");
  }
  return report;
}

// An order-free view of the outcomes, for runs with several workers where the print order varies.
std::map<std::string, std::string> as_map(const Outcomes& outcomes) { return {outcomes.begin(), outcomes.end()}; }

const std::map<std::string, std::string> kAllOutcomes = {
    {"passes", "ok"},
    {"fails_with_message", "FAILED"},
    {"prints_note_then_passes", "ok"},
    {"throws_runtime_error", "FAILED"},
    {"fails_holding_env_lock", "FAILED"},
    {"takes_env_lock_and_passes", "ok"},
};

// The failures section: each failed case's captured output and then its message, in registry
// order, followed by the list of their names. fails_holding_env_lock shows its case_eprint line
// before its message.
const std::string kFailures =
    "\n"
    "failures:\n"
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
    "    fails_holding_env_lock\n";

// The summary as split_report leaves it, with the duration already blanked to T; "0 filtered out"
// fits a run with no filters.
const std::string kFailedSummary = "\ntest result: FAILED. 3 passed; 3 failed; 0 filtered out; finished in T\n\n";

TEST(RunnerDemo, FailedRunReportsEachCaseThenTheFailuresThenTheSummary) {
  const DemoRun run = demo({});
  EXPECT_EQ(run.status, 101);
  // Empty because case output is captured and the report goes to standard output.
  EXPECT_EQ(run.err, "");
  const Report report = split_report(run.out);
  EXPECT_EQ(report.header, "\nrunning 6 tests\n");
  EXPECT_EQ(as_map(report.outcomes), kAllOutcomes) << run.out;
  // as_map keeps only one entry for a name printed twice, so the count catches duplicates.
  EXPECT_EQ(report.outcomes.size(), 6u) << run.out;
  EXPECT_EQ(report.rest, kFailures + kFailedSummary);
  // What a passing case prints stays hidden by default.
  EXPECT_FALSE(contains(run.out, "note from a passing case"));
}

TEST(RunnerDemo, OutcomesDoNotDependOnTheNumberOfWorkers) {
  // One worker runs the cases in registry order, so the case that takes the
  // environment lock comes right after the one that failed holding it.
  const DemoRun single = demo({"--test-threads=1"});
  const Report single_report = split_report(single.out);
  EXPECT_EQ(single.status, 101);
  const Outcomes in_order = {{"passes", "ok"},
                             {"fails_with_message", "FAILED"},
                             {"prints_note_then_passes", "ok"},
                             {"throws_runtime_error", "FAILED"},
                             {"fails_holding_env_lock", "FAILED"},
                             {"takes_env_lock_and_passes", "ok"}};
  EXPECT_EQ(single_report.outcomes, in_order) << single.out;
  EXPECT_EQ(single_report.rest, kFailures + kFailedSummary);

  // The spaced and equals forms, a count far above the six cases, and the default count must all
  // give the same outcomes and failures section, so failures are listed in registry order whatever
  // the finishing order.
  for (const Args& args : {Args{"--test-threads", "4"}, Args{"--test-threads=64"}, Args{}}) {
    const DemoRun run = demo(args);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(as_map(split_report(run.out).outcomes), kAllOutcomes) << run.out;
    EXPECT_EQ(split_report(run.out).rest, kFailures + kFailedSummary);
  }
}

TEST(RunnerDemo, ExitsZeroWhenEverySelectedCasePasses) {
  struct Row {
    Args args;
    std::string header;
    std::string summary;
  };
  // --skip fail drops both fails_ cases and --skip=throws drops throws_runtime_error, leaving 3.
  // env_lock_and matches only takes_env_lock_and_passes. A filter that matches nothing runs 0
  // cases and still exits 0.
  const Row rows[] = {
      {{"passes", "--exact"}, "\nrunning 1 test\n", "0 failed; 5 filtered out"},
      {{"--skip", "fail", "--skip=throws"}, "\nrunning 3 tests\n", "3 passed; 0 failed; 3 filtered out"},
      {{"env_lock_and"}, "\nrunning 1 test\n", "1 passed; 0 failed; 5 filtered out"},
      {{"no_case_has_this_name"}, "\nrunning 0 tests\n", "0 passed; 0 failed; 6 filtered out"},
  };
  for (const Row& row : rows) {
    const DemoRun run = demo(row.args);
    EXPECT_EQ(run.status, 0) << run.out;
    const Report report = split_report(run.out);
    EXPECT_EQ(report.header, row.header);
    EXPECT_EQ(report.rest.rfind("\ntest result: ok. ", 0), 0u) << run.out;
    EXPECT_TRUE(contains(report.rest, row.summary)) << run.out;
    EXPECT_FALSE(contains(run.out, "failures:"));
  }
}

TEST(RunnerDemo, ExactSkipLeavesCasesThatOnlyContainTheName) {
  const DemoRun run = demo({"passes", "--exact", "--skip", "passes"});
  EXPECT_TRUE(contains(run.out, "\nrunning 0 tests\n"));
  // Under --exact, skipping "passes" removes only the case named exactly that, so
  // prints_note_then_passes and takes_env_lock_and_passes remain even though they contain it.
  const DemoRun substring = demo({"--exact", "--skip", "passes", "--skip", "fails_with_message",
                                  "--skip", "throws_runtime_error", "--skip", "fails_holding_env_lock"});
  EXPECT_EQ(substring.status, 0);
  EXPECT_EQ(as_map(split_report(substring.out).outcomes),
            (std::map<std::string, std::string>{{"prints_note_then_passes", "ok"}, {"takes_env_lock_and_passes", "ok"}}));
}

TEST(RunnerDemo, ListsTheSelectedCasesWithoutRunningThem) {
  const DemoRun all = demo({"--list"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out,
            "passes: test\n"
            "fails_with_message: test\n"
            "prints_note_then_passes: test\n"
            "throws_runtime_error: test\n"
            "fails_holding_env_lock: test\n"
            "takes_env_lock_and_passes: test\n"
            "\n"
            "6 tests, 0 benchmarks\n");
  EXPECT_EQ(demo({"--list", "env_lock"}).out,
            "fails_holding_env_lock: test\ntakes_env_lock_and_passes: test\n\n2 tests, 0 benchmarks\n");
  EXPECT_EQ(demo({"--list", "--exact", "passes"}).out, "passes: test\n\n1 test, 0 benchmarks\n");
  // Every case name contains "e", so the substring skip lists nothing but still prints the count
  // line.
  EXPECT_EQ(demo({"--list", "--skip", "e"}).out, "\n0 tests, 0 benchmarks\n");
}

TEST(RunnerDemo, ShowOutputAddsTheSuccessesSection) {
  const DemoRun run = demo({"--show-output"});
  EXPECT_EQ(run.status, 101);
  // The successes section has the same shape as failures, captured output and then names, and it
  // comes before the failures section.
  EXPECT_EQ(split_report(run.out).rest,
            "\n"
            "successes:\n"
            "\n"
            "---- prints_note_then_passes stdout ----\n"
            "note from a passing case\n"
            "\n"
            "successes:\n"
            "    prints_note_then_passes\n" +
                kFailures + kFailedSummary);
}

TEST(RunnerDemo, NocapturePrintsWhatCasesWriteAsTheyWriteIt) {
  // With --nocapture, case output goes to standard error as it is written, so standard output
  // lacks it and --show-output has no successes to add.
  const DemoRun run = demo({"--nocapture", "--show-output"});
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(contains(run.err, "note from a passing case\n")) << run.err;
  EXPECT_TRUE(contains(run.err, "holding the environment lock\n")) << run.err;
  EXPECT_FALSE(contains(run.out, "note from a passing case"));
  EXPECT_FALSE(contains(run.out, "successes:"));
  // The failure message still appears in the failures section, but without the case_eprint line
  // that went to standard error.
  EXPECT_TRUE(contains(run.out,
                       "---- fails_holding_env_lock stdout ----\nfailed while holding the environment lock\n\n"));
}

TEST(RunnerDemo, ColourOnlyWhenAskedForOrOnATerminal) {
  const DemoRun always = demo({"--color=always"});
  // ANSI escapes wrap ok in green and FAILED in red, both on the case lines and in the summary.
  EXPECT_TRUE(contains(always.out, "test passes ... \x1b[32mok\x1b[0m <")) << always.out;
  EXPECT_TRUE(contains(always.out, "test fails_with_message ... \x1b[31mFAILED\x1b[0m <")) << always.out;
  EXPECT_TRUE(contains(always.out, "test result: \x1b[31mFAILED\x1b[0m. "));
  // The tests read the report through a pipe, which is not a terminal.
  for (const Args& args : {Args{}, Args{"--color", "never"}}) {
    EXPECT_FALSE(contains(demo(args).out, "\x1b[")) << args.size();
  }
}

// Gives each test its own JUnit file under gtest's temporary directory, named after the test, and
// removes the file afterwards.
class RunnerDemoJunit : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(path_); }

  std::string read_report() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    static const std::regex time(R"(time="\d+\.\d{3}")");
    // Replaces the case and suite times with T, matching three decimals, so the whole file
    // compares as text.
    return std::regex_replace(text.str(), time, R"(time="T")");
  }

  // Reads the current test's info, so this is valid only while gtest builds the fixture for a
  // running test.
  const std::string path_ = ::testing::TempDir() + "runner_demo_junit_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
};

TEST_F(RunnerDemoJunit, WritesEveryCaseWithEscapedMessagesAndOutput) {
  const DemoRun run = demo({"--junit", path_});
  EXPECT_EQ(run.status, 101);
  // The message attribute escapes <, >, &, quotes and newline (as &#10;), while element text
  // escapes <, > and & but keeps quotes. Captured output goes in system-err, a passing case with
  // no output is self-closing, and throws_runtime_error is also typed CaseFailure.
  EXPECT_EQ(read_report(),
            R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites>
  <testsuite name="vorn-acceptance" tests="6" failures="3" errors="0" skipped="0" time="T">
    <testcase name="passes" classname="vorn-acceptance" time="T"/>
    <testcase name="fails_with_message" classname="vorn-acceptance" time="T">
      <failure message="expected &lt;tag&gt; &amp; &quot;quoted&quot;&#10;second line" type="CaseFailure">expected &lt;tag&gt; &amp; "quoted"
second line</failure>
    </testcase>
    <testcase name="prints_note_then_passes" classname="vorn-acceptance" time="T">
      <system-err>note from a passing case
</system-err>
    </testcase>
    <testcase name="throws_runtime_error" classname="vorn-acceptance" time="T">
      <failure message="runtime error from a case" type="CaseFailure">runtime error from a case</failure>
    </testcase>
    <testcase name="fails_holding_env_lock" classname="vorn-acceptance" time="T">
      <failure message="failed while holding the environment lock" type="CaseFailure">failed while holding the environment lock</failure>
      <system-err>holding the environment lock
</system-err>
    </testcase>
    <testcase name="takes_env_lock_and_passes" classname="vorn-acceptance" time="T"/>
  </testsuite>
</testsuites>
)");
}

TEST_F(RunnerDemoJunit, CountsOnlySelectedCases) {
  const DemoRun run = demo({"--junit=" + path_, "--skip", "fail", "--skip", "throws"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(contains(read_report(), R"(tests="3" failures="0" errors="0")"));
}

TEST(RunnerDemo, UnwritableJunitPathFailsAPassingRun) {
  // The directory is not expected to exist, so opening the file fails.
  const std::string path = "/nonexistent-directory/report.xml";
  const DemoRun run = demo({"passes", "--exact", "--junit", path});
  EXPECT_EQ(run.status, 101);
  // The case passes, but the failed write still makes the status 101, and standard error names the
  // path and the system's error text.
  EXPECT_TRUE(contains(run.out, "test result: ok. 1 passed"));
  EXPECT_TRUE(contains(run.err, path)) << run.err;
  EXPECT_TRUE(contains(run.err, "No such file or directory")) << run.err;
}

TEST(RunnerDemo, MalformedCommandLineExits101WithUsage) {
  // A zero thread count, an unknown option and a --color without a value each print "error:", a
  // blank line and the usage to standard error, with nothing on standard output.
  for (const Args& args : {Args{"--test-threads", "0"}, Args{"--bogus"}, Args{"--color"}}) {
    const DemoRun run = demo(args);
    EXPECT_EQ(run.status, 101) << args.front();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    EXPECT_TRUE(contains(run.err, "\n\nUsage: ")) << run.err;
  }
  // -h wins over a filter: the status is 0 and standard output starts with the usage.
  const DemoRun usage = demo({"passes", "-h"});
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.out.rfind("Usage: ", 0), 0u);
  EXPECT_EQ(usage.err, "");
}

}  // namespace
}  // namespace harness
