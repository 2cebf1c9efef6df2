/*
 * Tests the runner's pieces directly. Option parsing and usage text are checked against libtest's
 * spellings and messages, and case selection against a small fixed table. run_case is checked for
 * containment, capture and timing, and the terse console reporter and the slow-case watch for what
 * they write into a memory stream. The parsing tests share one suite whose --tool option records
 * its value in a global, so a test can read what the parser handed to the suite.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runner/capture.h"
#include "runner/console.h"
#include "runner/options.h"
#include "runner/run_case.h"
#include "runner/select.h"
#include "runner/slow_watch.h"

namespace runner {
namespace {

using Args = std::vector<std::string>;

// Set by kSuite's --tool callback and read back after parsing to see the value the suite was
// given.
std::string seen_tool;
// --tool takes a PATH value. --keep has an empty value name and is a flag, so "--keep=yes" is
// rejected below.
const Suite kSuite{
    "1.2.3",
    {{"--tool", "PATH", "the tool", [](std::string_view value) { seen_tool = std::string(value); }},
     {"--keep", "", "a flag", [](std::string_view) {}}},
    {},
    {},
    {},
    {},
    {},
};

// A parse error records a test failure and yields default options, so the caller's checks still
// run and report.
RunnerOptions parse_ok(const Args& args) {
  try {
    return parse_options(args, kSuite);
  } catch (const UsageError& error) {
    ADD_FAILURE() << error.what();
    return {};
  }
}

TEST(RunnerOptions, SpacedAndEqualsFormsGiveTheSameOptions) {
  const RunnerOptions spaced = parse_ok({"alpha", "--exact", "--skip", "beta", "--skip", "gamma", "--list",
                                         "--test-threads", "3", "--nocapture", "--show-output", "--color", "never",
                                         "--junit", "out.xml", "--format", "json", "--shuffle-seed", "9", "delta"});
  const RunnerOptions equals =
      parse_ok({"alpha", "--exact", "--skip=beta", "--skip=gamma", "--list", "--test-threads=3", "--nocapture",
                "--show-output", "--color=never", "--junit=out.xml", "--format=json", "--shuffle-seed=9", "delta"});
  for (const RunnerOptions& options : {spaced, equals}) {
    EXPECT_EQ(options.filters, (Args{"alpha", "delta"}));
    EXPECT_EQ(options.skips, (Args{"beta", "gamma"}));
    EXPECT_TRUE(options.exact && options.list && options.nocapture && options.show_output);
    EXPECT_EQ(options.test_threads, 3u);
    EXPECT_EQ(options.color, ColorChoice::kNever);
    EXPECT_EQ(options.junit_path, "out.xml");
    EXPECT_EQ(options.format, Format::kJson);
    EXPECT_EQ(options.shuffle_seed, 9u);
  }
}

// Short and alternative spellings must set the same fields as the long ones.
TEST(RunnerOptions, LibtestSpellingsAndSuiteOptions) {
  EXPECT_TRUE(parse_ok({"-h"}).help);
  EXPECT_TRUE(parse_ok({"--version"}).version);
  EXPECT_EQ(parse_ok({"-q"}).format, Format::kTerse);
  EXPECT_EQ(parse_ok({"--quiet"}).format, Format::kTerse);
  EXPECT_TRUE(parse_ok({"--no-capture"}).nocapture);
  EXPECT_TRUE(parse_ok({"--ignored"}).ignored);
  EXPECT_TRUE(parse_ok({"--include-ignored", "--test", "-Z", "unstable-options"}).include_ignored);
  // This line also shows that --test, -Z with its value, --report-time and --shuffle parse without
  // error.
  EXPECT_TRUE(parse_ok({"--fail-fast", "--report-time", "--shuffle"}).fail_fast);
  // A value may itself look like an option or contain '='.
  EXPECT_EQ(parse_ok({"--skip", "--exact"}).skips, Args{"--exact"});
  // The value is split off at the first '=' only, so the rest of the path keeps its own '='.
  parse_ok({"--tool=/opt/a=b/vorn", "--keep"});
  EXPECT_EQ(seen_tool, "/opt/a=b/vorn");
  // After "--" everything is a filter; a lone "-" is a filter too.
  EXPECT_EQ(parse_ok({"--", "--list", "-"}).filters, (Args{"--list", "-"}));
}

TEST(RunnerOptions, MalformedCommandLinesGiveLibtestsOneLineErrors) {
  struct Row {
    Args args;
    std::string error;
  };
  // Each row is one command line and the exact what() text its UsageError must carry.
  const Row rows[] = {
      {{"--frobnicate"}, "Unrecognized option: 'frobnicate'"},
      {{"-x"}, "Unrecognized option: 'x'"},
      {{"--skip"}, "Argument to option 'skip' missing"},
      {{"--test-threads"}, "Argument to option 'test-threads' missing"},
      {{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
      {{"--exact", "--exact"}, "Option 'exact' given more than once"},
      {{"--tool", "a", "--tool=b"}, "Option 'tool' given more than once"},
      {{"--color", "purple"}, "argument for --color must be auto, always, or never (was purple)"},
      {{"--junit="}, "argument for --junit must be a file path"},
      {{"--keep=yes"}, "Option 'keep' does not take an argument"},
      {{"--ignored", "--include-ignored"}, "the options --include-ignored and --ignored are mutually exclusive"},
      // Rust's own words for a number it cannot read, inside libtest's.
      {{"--test-threads", "many"}, "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads="}, "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
      {{"--test-threads", "99999999999999999999"},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
      {{"--shuffle-seed", "-1"}, "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
  };
  // A row that parses counts as a failure; a row that throws must match its text word for word.
  for (const Row& row : rows) {
    try {
      parse_options(row.args, kSuite);
      ADD_FAILURE() << row.args.front() << " was accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(error.what(), row.error);
    }
  }
  // Numbers that are not whole and positive; a leading '+' is Rust's too.
  for (const char* bad : {"abc", "-2", "+", "2x", "2 ", "0x2", ""}) {
    // Any rejected value must throw, whatever the message; "" covers an empty value given as its
    // own argument.
    EXPECT_THROW(parse_options({"--test-threads", bad}, kSuite), UsageError) << bad;
  }
  // A leading '+' is accepted, so "+2" parses to 2 while a lone "+" above does not.
  EXPECT_EQ(parse_options({"--test-threads", "+2"}, kSuite).test_threads, 2u);
}

TEST(RunnerOptions, UsageListsTheSuitesOptionsAfterLibtests) {
  const std::string text = usage("suite", kSuite);
  // rfind from position 0 can only match at the start, so this checks that the text begins with
  // the usage line.
  EXPECT_EQ(text.rfind("Usage: suite [OPTIONS] [FILTERS...]\n", 0), 0u);
  for (const char* option : {"--exact", "--skip FILTER", "--list", "--test-threads n_threads", "--no-capture",
                             "--show-output", "--color", "--junit PATH", "--tool PATH", "--keep", "--version",
                             "-h, --help", "-q, --quiet", "--format"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
  // A suite with an empty version gets no --version line.
  EXPECT_EQ(usage("suite", Suite{}).find("--version"), std::string::npos);
  // libtest's columns: a description from column 24, on the next line when
  // the option reaches it, wrapped at 54 characters.
  EXPECT_NE(text.find("\n        --test-threads n_threads\n                        Number of threads"), std::string::npos);
  EXPECT_NE(text.find("\n        --include-ignored \n                        Run ignored"), std::string::npos);
  EXPECT_NE(text.find("\n    -h, --help          Display this message\n"), std::string::npos);
  // The long description wraps and continues at column 24 on the next line.
  EXPECT_NE(text.find("(this flag can\n                        be used multiple times)\n"), std::string::npos);
}

void nothing() {}

// Listed out of name order so the tests can see selection sort them.
constexpr TestCase kCases[] = {
    {"remind_rollback", nothing},
    {"install_second", nothing},
    {"remind", nothing},
    {"install_first", nothing},
};

// Returns the selected names in run order, and the filtered-out count when asked. The table-size
// check runs on every call.
std::vector<std::string_view> selected_names(const Args& args, std::size_t* filtered_out = nullptr) {
  const Selection selection = select_cases(kCases, parse_ok(args));
  std::vector<std::string_view> names;
  for (const TestCase* test : selection.cases) names.push_back(test->name);
  if (filtered_out != nullptr) *filtered_out = selection.filtered_out;
  // Every case is either selected or counted as filtered out, never both and never neither.
  EXPECT_EQ(selection.cases.size() + selection.filtered_out, std::size(kCases));
  return names;
}

TEST(RunnerSelection, FiltersAndSkipsInNameOrder) {
  using Names = std::vector<std::string_view>;
  struct Row {
    Args args;
    Names expected;
  };
  // Filters match substrings unless --exact is given. Several filters take the union, and skips
  // subtract from it. Every row expects name order.
  const Row rows[] = {
      {{}, {"install_first", "install_second", "remind", "remind_rollback"}},
      {{"install"}, {"install_first", "install_second"}},
      {{"rollback", "second"}, {"install_second", "remind_rollback"}},
      {{"remind", "--exact"}, {"remind"}},
      {{"--exact", "install"}, {}},
      {{"nothing_matches"}, {}},
      {{"--skip", "install"}, {"remind", "remind_rollback"}},
      {{"--skip", "remind", "--exact"}, {"install_first", "install_second", "remind_rollback"}},
      {{"remind", "--skip", "rollback"}, {"remind"}},
      {{"--ignored"}, {}},
      {{"--include-ignored", "remind"}, {"remind", "remind_rollback"}},
      // Selected as usual; the run reports each as ignored, none being a benchmark.
      {{"--bench", "remind"}, {"remind", "remind_rollback"}},
  };
  for (const Row& row : rows) {
    std::string line;
    for (const std::string& arg : row.args) line += arg + " ";
    EXPECT_EQ(selected_names(row.args), row.expected) << "args: " << line;
  }
  std::size_t filtered_out = 0;
  // Excluded by the filter and by a skip at once, still counted once.
  selected_names({"install", "--skip", "install_first", "--skip", "first"}, &filtered_out);
  // The "install" filter drops remind and remind_rollback. install_first matches two skips yet is
  // counted once: 2 + 1 = 3.
  EXPECT_EQ(filtered_out, 3u);
}

// Two writes through eprint must join into one captured string.
void passes_with_note() {
  eprint("first ");
  eprint("second\n");
}
// Leaves output, a detail and an attachment before throwing, and a failing result keeps all three.
void fails_with_details() {
  eprint("before failing\n");
  add_failure_detail("how to reproduce");
  attach_output(Stream::kStdout, "tool out");
  throw std::runtime_error("the check failed");
}
// The detail and the attachment here must be dropped because the case passes.
void passes_with_details() {
  add_failure_detail("not shown for a pass");
  attach_output(Stream::kStderr, "tool err");
}
// Not a std::exception, so run_case reports it as an unknown exception.
void throws_int() { throw 42; }

TEST(RunnerCase, ContainsEveryKindOfFailureAndKeepsWhatTheCaseLeft) {
  struct Row {
    TestCase test;
    bool passed;
    std::string message;
    std::string output;
    std::vector<std::string> details;
    std::string attached;
  };
  const Row rows[] = {
      {{"passes_with_note", passes_with_note}, true, "", "first second\n", {}, ""},
      {{"fails_with_details", fails_with_details}, false, "the check failed", "before failing\n",
       {"how to reproduce"}, "tool out"},
      {{"passes_with_details", passes_with_details}, true, "", "", {}, ""},
      {{"throws_int", throws_int}, false, "unknown exception", "", {}, ""},
  };
  for (const Row& row : rows) {
    // Capture is on, so eprint text appears in output rather than on standard error.
    const CaseResult result = run_case(row.test, /*capture=*/true);
    EXPECT_EQ(result.name, row.test.name);
    EXPECT_EQ(result.passed, row.passed) << row.test.name;
    EXPECT_EQ(result.message, row.message) << row.test.name;
    EXPECT_EQ(result.output, row.output) << row.test.name;
    EXPECT_EQ(result.details, row.details) << row.test.name;
    EXPECT_EQ(result.attached_stdout + result.attached_stderr, row.attached) << row.test.name;
  }
}

TEST(RunnerCase, CaptureEndsWithTheCaseEvenWhenItFails) {
  ::testing::internal::CaptureStderr();
  // Throws in the middle of capture; the stderr check below shows that capture stopped anyway.
  const CaseResult captured = run_case({"fails_with_details", fails_with_details}, /*capture=*/true);
  // Without capture, its two writes go straight to standard error.
  run_case({"passes_with_note", passes_with_note}, /*capture=*/false);
  eprint("after the cases\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(captured.output, "before failing\n");
  // Only the uncaptured case and the line written after both cases reach stderr; "before failing"
  // stays in the result.
  EXPECT_EQ(err, "first second\nafter the cases\n");
}

void waits_then_works() {
  {
    // While this object lives, the 300 ms sleep is left out of the case's time.
    const ExcludedTime waiting;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Only this 20 ms counts toward the duration.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(RunnerCase, TimeSpentWaitingIsNotTheCasesTime) {
  const CaseResult result = run_case({"waits_then_works", waits_then_works}, true);
  // A lower bound under 20 ms leaves slack for timer granularity. The 0.3 s upper bound shows the
  // 300 ms wait was left out.
  EXPECT_GE(result.duration.count(), 0.015);
  EXPECT_LT(result.duration.count(), 0.3);
}

}  // namespace
}  // namespace runner

namespace runner {
namespace {

// libtest's terse line of dots, as a libtest binary with 200 tests prints
// it: the progress after every 87 dots, and before a failure's own line
// unless the line is empty; a failure starts a new line of 87.
TEST(RunnerTerse, ProgressAndFailureLinesAsLibtest) {
  char* buffer = nullptr;
  std::size_t size = 0;
  // open_memstream gives a FILE* whose writes land in a growing buffer, which can be read after
  // fclose.
  std::FILE* out = open_memstream(&buffer, &size);
  ASSERT_NE(out, nullptr);
  {
    RunnerOptions options;
    options.format = Format::kTerse;
    // With colour off, no escape codes get into the compared text.
    const std::unique_ptr<Reporter> reporter = make_console_reporter(options, out, false);
    reporter->run_started(200, std::nullopt);
    for (int i = 0; i < 200; ++i) {
      CaseResult result;
      result.name = "t" + std::to_string(100 + i);
      result.passed = i != 5 && i != 100;
      reporter->case_finished(result);
    }
  }
  // Closing finalises buffer and size. The reporter was already destroyed at the end of its own
  // scope.
  std::fclose(out);
  const std::string text(buffer, size);
  std::free(buffer);
  const std::string dots87(87, '.');
  // The trace goes like this. Five dots, then " 5/200" because the line is not empty, then t105's
  // line. Then 87 dots end at 93/200, and seven more reach 100/200 before t200 fails. Another 87
  // end at 188/200, and the last 12 cases leave dots with no count.
  EXPECT_EQ(text,
            "\nrunning 200 tests\n..... 5/200\nt105 --- FAILED\n" + dots87 + " 93/200\n....... 100/200\n" +
                "t200 --- FAILED\n" + dots87 + " 188/200\n" + std::string(12, '.'));
}

// libtest's notice, once per case that runs past the threshold, with the
// suite's hint after it; a case that finishes in time is not named.
TEST(SlowCaseWatch, TellsOnceOfEachCaseThatRunsLongWithTheHint) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  ASSERT_NE(out, nullptr);
  {
    // A 50 ms threshold makes the watcher wake every 6 ms, so the test need not wait a minute.
    SlowCaseWatch watch("(use --timeout SECS)", out, std::chrono::milliseconds(50));
    watch.started("quick");
    watch.started("slow");
    watch.finished("quick");
    // quick finished before the threshold; slow stays running well past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    watch.finished("slow");
  }
  std::fclose(out);
  const std::string text(buffer, size);
  std::free(buffer);
  // The notice always says 60 seconds whatever the threshold. slow appears once even though it ran
  // six thresholds long.
  EXPECT_EQ(text, "test slow has been running for over 60 seconds (use --timeout SECS)\n");
}

}  // namespace
}  // namespace runner
