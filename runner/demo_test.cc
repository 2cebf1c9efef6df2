// End-to-end tests of the runner: the demo suite runs as a child process and
// its report, exit status and JUnit file are checked as a user sees them.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "process/testing.h"

namespace runner {
namespace {

using process::testing::ProgramRun;
using Args = std::vector<std::string>;

ProgramRun demo(const Args& args, std::vector<process::EnvEdit> env = {}) {
  process::testing::Invocation invocation;
  invocation.program = RUNNER_DEMO_PATH;
  invocation.args = args;
  invocation.env = std::move(env);
  invocation.limit = std::chrono::seconds(60);
  return process::testing::run_program(invocation);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string without_time(const std::string& text) {
  static const std::regex finished(R"(finished in \d+\.\d{2}s)");
  return std::regex_replace(text, finished, "finished in T");
}

const std::string kFailures =
    "\n"
    "failures:\n"
    "\n"
    "---- fails_with_details stdout ----\n"
    "printed before failing\n"
    "failed with details\n"
    "detail: \\x1b[31mcoloured\\x1b[0m\\x0d\n"
    "\n"
    "---- fails_with_message stdout ----\n"
    "expected <tag> & \"quoted\"\n"
    "second line\n"
    "\n"
    "---- throws_runtime_error stdout ----\n"
    "runtime error from a case\n"
    "\n"
    "\n"
    "failures:\n"
    "    fails_with_details\n"
    "    fails_with_message\n"
    "    throws_runtime_error\n";

const std::string kFailedSummary =
    "\ntest result: FAILED. 3 passed; 3 failed; 0 ignored; 0 measured; 0 filtered out; finished in T\n\n";

const std::string kSerialLines =
    "\nrunning 6 tests\n"
    "test fails_with_details ... FAILED\n"
    "test fails_with_message ... FAILED\n"
    "test passes ... ok\n"
    "test prints_note_then_passes ... ok\n"
    "test sleeps_when_asked ... ok\n"
    "test throws_runtime_error ... FAILED\n";

TEST(RunnerDemo, FailedRunReportsEachCaseThenTheFailuresThenTheSummary) {
  const ProgramRun run = demo({"--test-threads=1"});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(without_time(run.out), kSerialLines + kFailures + kFailedSummary);
}

TEST(RunnerDemo, OutcomesDoNotDependOnTheNumberOfWorkers) {
  for (const Args& args : {Args{"--test-threads", "4"}, Args{"--test-threads=64"}, Args{}}) {
    const ProgramRun run = demo(args);
    EXPECT_EQ(run.exit_code, 101);
    std::string out = without_time(run.out);
    EXPECT_TRUE(out.ends_with(kFailures + kFailedSummary)) << out;
    for (const char* line : {"test passes ... ok\n", "test fails_with_message ... FAILED\n",
                             "test sleeps_when_asked ... ok\n"}) {
      EXPECT_TRUE(contains(out, line)) << line;
    }
  }
}

TEST(RunnerDemo, ExitsZeroWhenEverySelectedCasePasses) {
  struct Row {
    Args args;
    std::string expected;
  };
  const Row rows[] = {
      {{"passes", "--exact"},
       "\nrunning 1 test\ntest passes ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 5 "
       "filtered out; finished in T\n\n"},
      {{"no_case_has_this_name"},
       "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 6 filtered out; "
       "finished in T\n\n"},
      {{"--ignored"},
       "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 6 filtered out; "
       "finished in T\n\n"},
  };
  for (const Row& row : rows) {
    const ProgramRun run = demo(row.args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(without_time(run.out), row.expected);
  }
}

TEST(RunnerDemo, ListsTheSelectedCasesInNameOrderWithoutRunningThem) {
  EXPECT_EQ(demo({"--list"}).out,
            "fails_with_details: test\nfails_with_message: test\npasses: test\nprints_note_then_passes: test\n"
            "sleeps_when_asked: test\nthrows_runtime_error: test\n\n6 tests, 0 benchmarks\n");
  EXPECT_EQ(demo({"--list", "--exact", "passes"}).out, "passes: test\n\n1 test, 0 benchmarks\n");
  EXPECT_EQ(demo({"--list", "--skip", "e"}).out, "0 tests, 0 benchmarks\n");
  EXPECT_EQ(demo({"--list", "-q", "--exact", "passes"}).out, "passes: test\n");
}

TEST(RunnerDemo, ShowOutputListsEveryPassingCase) {
  const ProgramRun run = demo({"--show-output", "--test-threads=1", "pass", "sleeps"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(contains(run.out,
                       "\nsuccesses:\n"
                       "\n"
                       "---- prints_note_then_passes stdout ----\n"
                       "note from a passing case\n"
                       "\n"
                       "\n"
                       "successes:\n"
                       "    passes\n"
                       "    prints_note_then_passes\n"
                       "    sleeps_when_asked\n"
                       "\ntest result: ok."))
      << run.out;
}

TEST(RunnerDemo, NocaptureShowsFailuresWhereTheyHappen) {
  for (const char* spelling : {"--nocapture", "--no-capture"}) {
    const ProgramRun run = demo({spelling, "--test-threads=1", "message", "note"});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.err, "expected <tag> & \"quoted\"\nsecond line\nnote from a passing case\n");
    EXPECT_TRUE(contains(without_time(run.out),
                         "test prints_note_then_passes ... ok\n\nfailures:\n\nfailures:\n    fails_with_message\n\n"
                         "test result: FAILED."))
        << run.out;
  }
}

TEST(RunnerDemo, TerseAndTimedReports) {
  EXPECT_EQ(without_time(demo({"-q", "--test-threads=1", "pass"}).out),
            "\nrunning 2 tests\n..\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 4 filtered out; "
            "finished in T\n\n");
  EXPECT_TRUE(contains(without_time(demo({"--format=terse", "--test-threads=1", "--exact", "passes", "throws_runtime_error"}).out),
                       "\nrunning 2 tests\n. 1/2\nthrows_runtime_error --- FAILED\n\nfailures:\n"));
  const std::regex timed(R"(test passes \.\.\. ok <\d+\.\d{3}s>\n)");
  EXPECT_TRUE(std::regex_search(demo({"--report-time", "passes", "--exact"}).out, timed));
}

TEST(RunnerDemo, JsonEventsFollowLibtestsSchema) {
  const ProgramRun run = demo({"--format", "json", "--test-threads=1", "--exact", "passes", "throws_runtime_error"});
  EXPECT_EQ(run.exit_code, 101);
  static const std::regex exec_time(R"("exec_time": \d+\.\d+)");
  EXPECT_EQ(std::regex_replace(run.out, exec_time, R"("exec_time": T)"),
            R"({ "type": "suite", "event": "started", "test_count": 2 }
{ "type": "test", "event": "started", "name": "passes" }
{ "type": "test", "name": "passes", "event": "ok" }
{ "type": "test", "event": "started", "name": "throws_runtime_error" }
{ "type": "test", "name": "throws_runtime_error", "event": "failed", "stdout": "runtime error from a case\n" }
{ "type": "suite", "event": "failed", "passed": 1, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 4, "exec_time": T }
)");
}

TEST(RunnerDemo, FailFastAndShuffleSeed) {
  const ProgramRun fast = demo({"--fail-fast", "--test-threads=1"});
  EXPECT_EQ(fast.exit_code, 101);
  EXPECT_TRUE(contains(fast.out, "test fails_with_details ... FAILED\n\nfailures:")) << fast.out;
  EXPECT_TRUE(contains(fast.out, "1 failed;")) << fast.out;

  const ProgramRun first = demo({"--shuffle-seed", "7", "--test-threads=1", "--skip", "fail", "--skip", "throws"});
  const ProgramRun again = demo({"--shuffle-seed=7", "--test-threads=1", "--skip", "fail", "--skip", "throws"});
  EXPECT_TRUE(contains(first.out, "\nrunning 3 tests (shuffle seed: 7)\n")) << first.out;
  EXPECT_EQ(without_time(first.out), without_time(again.out));
  EXPECT_TRUE(contains(demo({"--shuffle", "passes"}).out, "(shuffle seed: "));
}

TEST(RunnerDemo, ColourOnlyWhenAskedFor) {
  const ProgramRun always = demo({"--color=always"});
  EXPECT_TRUE(contains(always.out, "test passes ... \x1b[32mok\x1b[0m\n")) << always.out;
  EXPECT_TRUE(contains(always.out, "test fails_with_message ... \x1b[31mFAILED\x1b[0m\n")) << always.out;
  EXPECT_TRUE(contains(always.out, "test result: \x1b[31mFAILED\x1b[0m. "));
  // The tests read the report through a pipe, which is not a terminal; a
  // case's own escape sequences never reach it raw.
  for (const Args& args : {Args{}, Args{"--color", "never"}}) {
    EXPECT_FALSE(contains(demo(args).out, "\x1b")) << args.size();
  }
}

TEST(RunnerDemo, MalformedCommandLineIsOneLineAndExits101) {
  struct Row {
    Args args;
    std::string err;
  };
  const Row rows[] = {
      {{"--test-threads", "0"}, "error: argument for --test-threads must not be 0\n"},
      {{"--bogus"}, "error: Unrecognized option: 'bogus'\n"},
      {{"--color"}, "error: Argument to option 'color' missing\n"},
      {{"--list", "--list"}, "error: Option 'list' given more than once\n"},
      {{"--fail-setup"}, "error: setup rejected\n"},
  };
  for (const Row& row : rows) {
    const ProgramRun run = demo(row.args);
    EXPECT_EQ(run.exit_code, 101) << row.args.front();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.err);
  }
  const ProgramRun help = demo({"passes", "-h"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: " RUNNER_DEMO_PATH " [OPTIONS] [FILTERS...]\n", 0), 0u);
  EXPECT_EQ(demo({"--version"}).out, "runner_demo 0.0.1\n");
}

class RunnerDemoJunit : public ::testing::Test {
 protected:
  std::string read_report() const {
    static const std::regex volatile_values(R"((time|timestamp|hostname)="[^"]*")");
    return std::regex_replace(process::read_file(path_).value_or(""), volatile_values, R"($1="X")");
  }

  process::testing::TempDir dir_;
  const std::filesystem::path path_ = dir_.path() / "new" / "dirs" / "report.xml";
};

TEST_F(RunnerDemoJunit, WritesTotalsPropertiesAndBoundedFailures) {
  const ProgramRun run = demo({"--junit", path_.string(), "fails_with", "passes"});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(read_report(),
            R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="runner_demo" tests="4" failures="2" errors="0" skipped="0" time="X">
  <testsuite name="runner_demo" tests="4" failures="2" errors="0" skipped="0" time="X" timestamp="X" hostname="X">
    <properties>
      <property name="flavour" value="demo"/>
    </properties>
    <testcase name="fails_with_details" classname="runner_demo" time="X">
      <failure message="failed with details" type="failure">failed with details
detail: \x1b[31mcoloured\x1b[0m\x0d</failure>
      <system-out>tool stdout</system-out>
      <system-err>printed before failing
tool stderr</system-err>
    </testcase>
    <testcase name="fails_with_message" classname="runner_demo" time="X">
      <failure message="expected &lt;tag&gt; &amp; &quot;quoted&quot;" type="failure">expected &lt;tag&gt; &amp; "quoted"
second line</failure>
    </testcase>
    <testcase name="passes" classname="runner_demo" time="X"/>
    <testcase name="prints_note_then_passes" classname="runner_demo" time="X">
      <system-err>note from a passing case
</system-err>
    </testcase>
  </testsuite>
</testsuites>
)");
}

TEST(RunnerDemo, UnwritableJunitPathFailsBeforeAnyCaseRuns) {
  const ProgramRun run = demo({"passes", "--exact", "--junit", "/proc/no-such-dir/report.xml"});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(contains(run.err, "/proc/no-such-dir/report.xml")) << run.err;
}

TEST(RunnerDemo, SignalEndsTheRunAfterTheRunningCaseWithAReport) {
  for (const int signal : {SIGINT, SIGTERM}) {
    process::testing::TempDir dir;
    const std::filesystem::path report = dir.path() / "report.xml";
    process::Launch launch;
    launch.program = RUNNER_DEMO_PATH;
    launch.args = {"--test-threads=1", "--junit", report.string(), "passes", "sleeps"};
    launch.env_edits = {{"RUNNER_DEMO_SLEEP_MS", "1500"}};
    process::Child child(launch);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(child.pid(), signal);
    const process::Output output = child.wait();
    EXPECT_EQ(output.status.signal, signal) << output.status.to_string();
    const std::string xml = process::read_file(report).value_or("");
    EXPECT_TRUE(contains(xml, R"(<testcase name="passes")")) << xml;
    EXPECT_TRUE(contains(xml, R"(<testcase name="sleeps_when_asked")")) << xml;
  }
}

}  // namespace
}  // namespace runner
