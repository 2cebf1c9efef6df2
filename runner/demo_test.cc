// End-to-end tests of the runner: the demo suite runs as a child process and
// its report, exit status and JUnit file are checked as a user sees them.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "process/testing.h"
#include "runner/visible_testing.h"

namespace runner {
namespace {

using Args = std::vector<std::string>;

// Runs the demo as a child under a 60-second limit, with `env` applied on top of the inherited
// environment. The returned output's out, err and exit_code fields are what the tests compare.
// Most tests pass no edits.
auto demo(const Args& args, std::vector<process::EnvEdit> env = {}) {
  process::testing::Invocation invocation;
  invocation.program = RUNNER_DEMO_PATH;
  invocation.args = args;
  invocation.env = std::move(env);
  invocation.limit = std::chrono::seconds(60);
  return process::testing::run_program(invocation);
}

/// The demo with its extra cases (prints_controls, holds_the_lock,
/// waits_for_the_lock).
auto demo_more(const Args& args) { return demo(args, {{"RUNNER_DEMO_MORE", "1"}}); }

/// The demo, sent `signal` half a second after it started.
process::Output interrupted_demo(const Args& args, process::EnvEdit env, int signal) {
  // Starts the child with process::Child rather than run_program, because the signal has to be
  // sent while the child is still running.
  process::Launch launch;
  launch.program = RUNNER_DEMO_PATH;
  launch.args = args;
  launch.env_edits = {std::move(env)};
  process::Child child(launch);
  // The callers choose the environment so that a case is still running when the signal lands. With
  // RUNNER_DEMO_SLEEP_MS at 1500, sleeps_when_asked is about a third of the way through its sleep
  // at this point.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(child.pid(), signal);
  // The status records the signal that ended the child, and the interrupt tests check that it is
  // the signal they sent.
  return child.wait();
}

// Substring test; an empty `part` always counts as contained, since find of "" returns 0.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Makes report text comparable across runs. For example, "finished in 12.34s" becomes "finished in
// T". Only a duration with exactly two decimals matches, so any other precision stays as it is and
// the equality checks fail.
std::string without_time(const std::string& text) {
  static const std::regex finished(R"(finished in \d+\.\d{2}s)");
  return std::regex_replace(text, finished, "finished in T");
}

// The failures section that the console report prints after the per-case lines. There is one block
// per failing case in name order, holding its captured stdout and then its failure text, followed
// by a list of the failing names. The doubled backslashes mean the report holds the text "\x1b",
// the visible form, not the raw byte.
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

// The demo has six cases: three pass and three fail. The time field is already replaced by
// without_time.
const std::string kFailedSummary =
    "\ntest result: FAILED. 3 passed; 3 failed; 0 ignored; 0 measured; 0 filtered out; finished in T\n\n";

// With one worker the per-case lines come in name order, which is the same order as the failures
// section.
const std::string kSerialLines =
    "\nrunning 6 tests\n"
    "test fails_with_details ... FAILED\n"
    "test fails_with_message ... FAILED\n"
    "test passes ... ok\n"
    "test prints_note_then_passes ... ok\n"
    "test sleeps_when_asked ... ok\n"
    "test throws_runtime_error ... FAILED\n";

// A failed run exits 101. Stderr stays empty because the cases' output is captured into the
// report.
TEST(RunnerDemo, FailedRunReportsEachCaseThenTheFailuresThenTheSummary) {
  const auto run = demo({"--test-threads=1"});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(without_time(run.out), kSerialLines + kFailures + kFailedSummary);
}

// With several workers the per-case lines can come in any order, so only their presence is
// checked. The failures section and summary must still end the report byte for byte. Args{} lets
// the runner pick its default worker count, and the first two rows cover both spellings of the
// option.
TEST(RunnerDemo, OutcomesDoNotDependOnTheNumberOfWorkers) {
  for (const Args& args : {Args{"--test-threads", "4"}, Args{"--test-threads=64"}, Args{}}) {
    const auto run = demo(args);
    EXPECT_EQ(run.exit_code, 101);
    std::string out = without_time(run.out);
    EXPECT_TRUE(out.ends_with(kFailures + kFailedSummary)) << out;
    for (const char* line : {"test passes ... ok\n", "test fails_with_message ... FAILED\n",
                             "test sleeps_when_asked ... ok\n"}) {
      EXPECT_TRUE(contains(out, line)) << line;
    }
  }
}

// Three ways to select cases that all pass. The first is an exact name (5 of 6 filtered out). The
// second is a filter that matches nothing, which runs 0 tests and still exits 0. The third is
// --ignored; the demo has no ignored case, so all 6 are filtered out.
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
    const auto run = demo(row.args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(without_time(run.out), row.expected);
  }
}

// Every one of the six names contains "e", so --skip e leaves nothing. With no names listed there
// is no blank line before the totals, and -q drops the totals line entirely.
TEST(RunnerDemo, ListsTheSelectedCasesInNameOrderWithoutRunningThem) {
  EXPECT_EQ(demo({"--list"}).out,
            "fails_with_details: test\nfails_with_message: test\npasses: test\nprints_note_then_passes: test\n"
            "sleeps_when_asked: test\nthrows_runtime_error: test\n\n6 tests, 0 benchmarks\n");
  EXPECT_EQ(demo({"--list", "--exact", "passes"}).out, "passes: test\n\n1 test, 0 benchmarks\n");
  EXPECT_EQ(demo({"--list", "--skip", "e"}).out, "0 tests, 0 benchmarks\n");
  EXPECT_EQ(demo({"--list", "-q", "--exact", "passes"}).out, "passes: test\n");
}

// The filters are substrings: "pass" matches passes and prints_note_then_passes, and "sleeps"
// matches sleeps_when_asked. Only a case that printed something gets a block, but every passing
// case is named in the list.
TEST(RunnerDemo, ShowOutputListsEveryPassingCase) {
  const auto run = demo({"--show-output", "--test-threads=1", "pass", "sleeps"});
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

// The filters select fails_with_message and prints_note_then_passes. Without capture their text
// goes straight to stderr as it is printed. The failures section is therefore empty and only the
// list of names remains.
TEST(RunnerDemo, NocaptureShowsFailuresWhereTheyHappen) {
  for (const char* spelling : {"--nocapture", "--no-capture"}) {
    const auto run = demo({spelling, "--test-threads=1", "message", "note"});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.err, "expected <tag> & \"quoted\"\nsecond line\nnote from a passing case\n");
    EXPECT_TRUE(contains(without_time(run.out),
                         "test prints_note_then_passes ... ok\n\nfailures:\n\nfailures:\n    fails_with_message\n\n"
                         "test result: FAILED."))
        << run.out;
  }
}

// -q prints one dot per passing case, so two dots for the two cases matching "pass". The --exact
// filters name two cases, one passing and one failing. --report-time adds each case's duration,
// with three decimals, in angle brackets.
TEST(RunnerDemo, TerseAndTimedReports) {
  EXPECT_EQ(without_time(demo({"-q", "--test-threads=1", "pass"}).out),
            "\nrunning 2 tests\n..\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 4 filtered out; "
            "finished in T\n\n");
  EXPECT_TRUE(contains(without_time(demo({"--format=terse", "--test-threads=1", "--exact", "passes", "throws_runtime_error"}).out),
                       "\nrunning 2 tests\n. 1/2\nthrows_runtime_error --- FAILED\n\nfailures:\n"));
  const std::regex timed(R"(test passes \.\.\. ok <\d+\.\d{3}s>\n)");
  EXPECT_TRUE(std::regex_search(demo({"--report-time", "passes", "--exact"}).out, timed));
}

// One JSON object per line. exec_time changes from run to run, so it is replaced by T before the
// comparison. A failed case's event carries its captured stdout, and the suite event repeats the
// counts from the summary.
TEST(RunnerDemo, JsonEventsFollowLibtestsSchema) {
  const auto run = demo({"--format", "json", "--test-threads=1", "--exact", "passes", "throws_runtime_error"});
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

// With one worker, fails_with_details is the first case by name and fails. --fail-fast then goes
// straight to the failures section, and the summary counts a single failure.
TEST(RunnerDemo, FailFastAndShuffleSeed) {
  const auto fast = demo({"--fail-fast", "--test-threads=1"});
  EXPECT_EQ(fast.exit_code, 101);
  EXPECT_TRUE(contains(fast.out, "test fails_with_details ... FAILED\n\nfailures:")) << fast.out;
  EXPECT_TRUE(contains(fast.out, "1 failed;")) << fast.out;

  // Skipping "fail" and "throws" leaves three passing cases. The same seed, given in either
  // spelling, must give byte-identical reports once times are removed. --shuffle without a seed
  // still prints the seed it chose.
  const auto first = demo({"--shuffle-seed", "7", "--test-threads=1", "--skip", "fail", "--skip", "throws"});
  const auto again = demo({"--shuffle-seed=7", "--test-threads=1", "--skip", "fail", "--skip", "throws"});
  EXPECT_TRUE(contains(first.out, "\nrunning 3 tests (shuffle seed: 7)\n")) << first.out;
  EXPECT_EQ(without_time(first.out), without_time(again.out));
  EXPECT_TRUE(contains(demo({"--shuffle", "passes"}).out, "(shuffle seed: "));
}

TEST(RunnerDemo, ColourOnlyWhenAskedFor) {
  // --color=always colours the status words and the summary even though stdout is a pipe.
  const auto always = demo({"--color=always"});
  EXPECT_TRUE(contains(always.out, "test passes ... \x1b[32mok\x1b[0m\n")) << always.out;
  EXPECT_TRUE(contains(always.out, "test fails_with_message ... \x1b[31mFAILED\x1b[0m\n")) << always.out;
  EXPECT_TRUE(contains(always.out, "test result: \x1b[31mFAILED\x1b[0m. "));
  // The tests read the report through a pipe, which is not a terminal; a
  // case's own escape sequences never reach it raw.
  for (const Args& args : {Args{}, Args{"--color", "never"}}) {
    // Streaming args.size() names the failing row: 0 for the default, 2 for --color never.
    EXPECT_FALSE(contains(demo(args).out, "\x1b")) << args.size();
  }
}

// Each malformed command line produces exit 101, nothing on stdout and exactly one error line on
// stderr. --fail-setup is a demo option whose setup step rejects the run.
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
    const auto run = demo(row.args);
    EXPECT_EQ(run.exit_code, 101) << row.args.front();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.err);
  }
  // -h wins over a filter given before it and exits 0. rfind(..., 0) == 0 checks that the usage
  // text starts with the program path as it was invoked.
  const auto help = demo({"passes", "-h"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: " RUNNER_DEMO_PATH " [OPTIONS] [FILTERS...]\n", 0), 0u);
  EXPECT_EQ(demo({"--version"}).out, "runner_demo 0.0.1\n");
}

// Each test gets a fresh directory. The report path lies two levels below directories that do not
// exist yet, so every test of this fixture also requires the runner to create them.
class RunnerDemoJunit : public ::testing::Test {
 protected:
  std::string read_report() const {
    // Time, timestamp and hostname differ on every run, so their values are replaced by X. A
    // missing file reads as "", so the comparison fails with the whole expected document shown.
    static const std::regex volatile_values(R"((time|timestamp|hostname)="[^"]*")");
    return std::regex_replace(process::read_file(path_).value_or(""), volatile_values, R"($1="X")");
  }

  process::testing::TempDir dir_;
  // Declared after dir_ so that dir_ is already constructed when this initializer calls
  // dir_.path().
  const std::filesystem::path path_ = dir_.path() / "new" / "dirs" / "report.xml";
};

// The filters select four cases, because prints_note_then_passes also contains "passes". In the
// expected document, the message attribute keeps only the first line and escapes its quotes, while
// the element text leaves the quotes raw. A failed case's captured output and the tool's stderr
// share system-err.
TEST_F(RunnerDemoJunit, WritesTotalsPropertiesAndBoundedFailures) {
  const auto run = demo({"--junit", path_.string(), "fails_with", "passes"});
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
  // A directory under /proc cannot be created, so the runner must fail before starting any case.
  // Stdout stays empty and the error names the path.
  const auto run = demo({"passes", "--exact", "--junit", "/proc/no-such-dir/report.xml"});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(contains(run.err, "/proc/no-such-dir/report.xml")) << run.err;
}

TEST(RunnerDemo, SignalEndsTheRunAfterTheRunningCaseWithAReport) {
  // Both signals are tried. At 500 ms, passes has finished and sleeps_when_asked is sleeping. The
  // run lets that case finish and writes the JUnit report with both cases. The child then ends by
  // the same signal it received.
  for (const int signal : {SIGINT, SIGTERM}) {
    process::testing::TempDir dir;
    const std::filesystem::path report = dir.path() / "report.xml";
    const process::Output output = interrupted_demo(
        {"--test-threads=1", "--junit", report.string(), "passes", "sleeps"}, {"RUNNER_DEMO_SLEEP_MS", "1500"}, signal);
    EXPECT_EQ(output.status.signal, signal) << output.status.to_string();
    const std::string xml = process::read_file(report).value_or("");
    EXPECT_TRUE(contains(xml, R"(<testcase name="passes")")) << xml;
    EXPECT_TRUE(contains(xml, R"(<testcase name="sleeps_when_asked")")) << xml;
  }
}

// Whatever a case prints, no report hands it to a terminal, or to a reader
// that decodes the report, as a control: each shows it in the visible form.
TEST(RunnerDemo, NoReportCarriesAControlFromACase) {
  process::testing::TempDir dir;
  const std::string junit = dir / "report.xml";
  // Applied to every report below. It first requires that the report contains no control
  // character. It then requires that each of six escapes from the case's output (C0, C1 and
  // bidirectional code points) appears in visible form.
  const auto check = [](std::string_view label, const std::string& report) {
    EXPECT_EQ(testing::first_control(report), "") << label << ":\n" << report;
    // Read as JSON reads it, an escaped backslash is one.
    std::string text = report;
    // In JSON a backslash is written twice, so each "\\" pair is collapsed to one before the
    // search. Stepping past the kept backslash stops a run of four from collapsing to one.
    if (label == "json") {
      for (std::size_t at = 0; (at = text.find("\\\\", at)) != std::string::npos; ++at) text.erase(at, 1);
    }
    for (const char* shown : {"\\x1b[2J", "\\x1b]0;title\\x07", "\\x0d", "\\u{9b}", "\\u{202e}", "\\u{2066}"}) {
      EXPECT_NE(text.find(shown), std::string::npos) << label << " lacks " << shown;
    }
  };
  // --color always is set so that the report's own colour codes are present and cannot be mistaken
  // for leaks from the case.
  const Args selected = {"--exact", "prints_controls", "--color", "always"};
  for (const char* format : {"pretty", "terse", "json"}) {
    Args args = selected;
    args.insert(args.end(), {"--format", format, "--junit", junit});
    const auto run = demo_more(args);
    EXPECT_EQ(run.exit_code, 101);
    // Colour is the report's own; only the case's text is checked.
    std::string out = run.out;
    // Removes only the two sequences the report writes around FAILED. Each search restarts from
    // the beginning because erasing shifts every later position.
    for (const char* colour : {"\x1b[31m", "\x1b[0m"}) {
      for (std::size_t at; (at = out.find(colour)) != std::string::npos;) out.erase(at, std::string(colour).size());
    }
    check(format, out);
    // The same path is rewritten by each format's run, so the file checked here always belongs to
    // the run just made.
    check("--junit", process::testing::read_file(junit).value_or(""));
  }
  Args junit_format = selected;
  junit_format.insert(junit_format.end(), {"--format", "junit"});
  // With --format junit the document goes to stdout instead of a file.
  check("--format junit", demo_more(junit_format).out);
  // Without capture the case writes to standard error itself; the failure
  // the runner shows there is in the visible form all the same.
  Args uncaptured = selected;
  uncaptured.insert(uncaptured.end(), {"--nocapture", "--format", "json"});
  const auto run = demo_more(uncaptured);
  // Without capture the case's own raw text reaches stderr first. Only what follows its "end" line
  // is the runner's own echo of the failure, and that part must be in visible form.
  const std::string echoed = run.err.substr(run.err.find("end\n") + 4);
  check("--nocapture echo", echoed);
}

TEST(RunnerDemo, JunitCountsIgnoredCasesAsSkipped) {
  process::testing::TempDir dir;
  // Under --bench every one of the six cases is reported as ignored. The document counts all six
  // as skipped, and the exit status is 0.
  const auto run = demo({"--bench", "--junit", dir / "report.xml"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(contains(process::testing::read_file(dir.path() / "report.xml").value_or(""),
                       R"(<testsuites name="runner_demo" tests="6" failures="0" errors="0" skipped="6")"));
}

// A case still waiting to begin when the run is interrupted (here for the
// lock the other case holds) did not run: no line, no count, no JUnit
// element; the report says the run was interrupted.
TEST(RunnerDemo, ACaseInterruptedBeforeItBeganIsNeitherCountedNorReported) {
  process::testing::TempDir dir;
  const std::filesystem::path report = dir.path() / "report.xml";
  // With two workers, holds_the_lock runs while waits_for_the_lock is blocked on the lock.
  // RUNNER_DEMO_MORE brings the demo to nine cases; "the_lock" selects two, so seven are filtered
  // out.
  const process::Output output =
      interrupted_demo({"--test-threads=2", "--junit", report.string(), "the_lock"}, {"RUNNER_DEMO_MORE", "1"}, SIGINT);
  EXPECT_EQ(output.status.signal, SIGINT) << output.status.to_string();
  // The header still says two tests, but only the case that ran appears in the lines and the
  // counts. The result is ok because nothing failed.
  EXPECT_EQ(without_time(output.stdout_bytes),
            "\nrunning 2 tests\ntest holds_the_lock ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 "
            "measured; 7 filtered out; finished in T\n\n");
  EXPECT_EQ(output.stderr_bytes, "run interrupted by SIGINT: 1 of 2 tests ran; the others were not started\n");
  const std::string xml = process::testing::read_file(report).value_or("");
  // The JUnit totals count only the case that ran, and the signal appears as an "interrupted"
  // property.
  EXPECT_TRUE(contains(xml, R"(tests="1" failures="0" errors="0" skipped="0")")) << xml;
  EXPECT_TRUE(contains(xml, R"(<property name="interrupted" value="SIGINT"/>)")) << xml;
  EXPECT_FALSE(contains(xml, "waits_for_the_lock")) << xml;
}

// As root nothing stops a report from replacing a device node, a FIFO or a
// symlink; each must be written as a shell redirection would write it. The
// device is a private twin of /dev/null (the same major and minor numbers),
// so that a runner that replaces it does not break the machine's own.
TEST(RunnerDemo, ReportPathsAreWrittenAsTheirKindAllowsAndNeverReplaced) {
  // Only root can create the device node with mknod; as anyone else the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "only root could replace a device node";
  process::testing::TempDir dir;
  const std::string fifo = dir / "fifo";
  const std::string file = dir / "file.xml";
  const std::string link = dir / "link.xml";
  const std::string null = dir / "null";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // Mode 0666 with S_IFCHR makes a character device readable and writable by all, like the
  // original.
  ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
  // The link points at a regular file with known content, so that a write through the link can be
  // read back from the file.
  process::testing::write_file(file, "old");
  std::filesystem::create_symlink(file, link);
  // Opened first, so that writing the FIFO does not wait for a reader.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  // The read end is non-blocking, so the loop stops either at 0 (no writer left) or at -1 (nothing
  // more buffered). It never waits.
  const auto drain = [reader] {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  };
  // Kept so that each round can prove the node is the same one, with the same inode and device
  // numbers, rather than a new node put in its place.
  struct stat null_before {};
  ASSERT_EQ(::stat(null.c_str(), &null_before), 0);

  struct Row {
    std::string junit;
    std::string logfile;
  };
  // Open descriptors by names a faulty runner could not replace either: a
  // rename into /proc fails, where one over /dev/stdout would succeed.
  const Row rows[] = {{fifo, link}, {link, null}, {null, fifo}, {"/dev/fd/1", "/proc/self/fd/2"}};
  for (const Row& row : rows) {
    SCOPED_TRACE("--junit " + row.junit + " --logfile " + row.logfile);
    const auto run = demo({"--exact", "passes", "--junit", row.junit, "--logfile", row.logfile});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Drained after every run so that each row reads only what its own run wrote into the FIFO.
    const std::string from_fifo = drain();
    // What reached each target that can be read back; the device keeps nothing.
    const auto written = [&](const std::string& target) -> std::optional<std::string> {
      if (target == fifo) return from_fifo;
      if (target == link) return process::testing::read_file(file);
      if (target == "/dev/fd/1") return run.out;
      if (target == "/proc/self/fd/2") return run.err;
      return std::nullopt;
    };
    if (const auto report = written(row.junit)) {
      EXPECT_TRUE(contains(*report, R"(<testsuites name="runner_demo" tests="1" failures="0")")) << *report;
    }
    if (const auto log = written(row.logfile)) {
      // The log file gets one line per case in the form "ok passes".
      EXPECT_TRUE(contains(*log, "ok passes\n")) << *log;
    }
    // The console report is still there, before the document.
    EXPECT_TRUE(contains(run.out, "test passes ... ok\n")) << run.out;

    struct stat status {};
    // lstat examines the path itself rather than what it points to. All three paths must keep
    // their kind after every row, so none was replaced by a regular file.
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(::lstat(null.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_ino, null_before.st_ino);
    EXPECT_EQ(status.st_rdev, null_before.st_rdev);
  }
  ::close(reader);
  // Nothing beside them: no temporary file left over.
  std::vector<std::string> names;
  // A report written by creating a temporary file and renaming it would leave extra names here or
  // change the kinds checked above. Only the four entries the test created may remain.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"fifo", "file.xml", "link.xml", "null"}));
}

}  // namespace
}  // namespace runner
