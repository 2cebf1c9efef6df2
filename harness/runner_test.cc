/*
 * Unit tests of the runner's pieces, run in process: the command-line parser and usage text, case
 * selection over a four-case registry, and how run_case contains failures and captures output. The
 * selection tests go through parse_ok, so each row exercises the parser and select_cases together.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness/case_output.h"
#include "harness/check.h"
#include "harness/runner.h"
#include "harness/runner_case.h"
#include "harness/runner_select.h"

namespace harness {
namespace {

using std::chrono::milliseconds;
using Args = std::vector<std::string>;

// If parsing fails, this records a test failure and returns default options, so callers keep
// checking instead of reading an empty optional.
RunnerOptions parse_ok(const Args& args) {
  const ParseResult parsed = parse_runner_options(args);
  EXPECT_TRUE(parsed.options.has_value()) << parsed.error;
  return parsed.options.value_or(RunnerOptions{});
}

TEST(RunnerOptions, NoArgumentsMeansDefaults) {
  const RunnerOptions options = parse_ok({});
  EXPECT_TRUE(options.filters.empty());
  EXPECT_TRUE(options.skips.empty());
  EXPECT_FALSE(options.exact || options.list || options.nocapture || options.show_output || options.help);
  EXPECT_FALSE(options.test_threads || options.junit_path || options.tool || options.timeout);
  EXPECT_EQ(options.color, ColorChoice::kAuto);
}

TEST(RunnerOptions, SpacedAndEqualsFormsGiveTheSameOptions) {
  // Each option is given both as a separate value and as name=value, and both must give identical
  // fields. "alpha" and "delta" sit on either side of the options, showing that free arguments are
  // collected in order wherever they appear.
  const RunnerOptions spaced = parse_ok({"alpha", "--exact", "--skip", "beta", "--skip", "gamma", "--list",
                                         "--test-threads", "3", "--nocapture", "--show-output", "--color", "never",
                                         "--junit", "out.xml", "--tool", "/bin/vorn", "--timeout", "2.5", "delta"});
  const RunnerOptions equals =
      parse_ok({"alpha", "--exact", "--skip=beta", "--skip=gamma", "--list", "--test-threads=3", "--nocapture",
                "--show-output", "--color=never", "--junit=out.xml", "--tool=/bin/vorn", "--timeout=2.5", "delta"});
  for (const RunnerOptions& options : {spaced, equals}) {
    EXPECT_EQ(options.filters, (Args{"alpha", "delta"}));
    EXPECT_EQ(options.skips, (Args{"beta", "gamma"}));
    EXPECT_TRUE(options.exact && options.list && options.nocapture && options.show_output);
    EXPECT_EQ(options.test_threads, 3u);
    EXPECT_EQ(options.color, ColorChoice::kNever);
    EXPECT_EQ(options.junit_path, "out.xml");
    EXPECT_EQ(options.tool, "/bin/vorn");
    // 2.5 seconds becomes 2500 ms, so fractional seconds are accepted.
    EXPECT_EQ(options.timeout, milliseconds(2500));
  }
}

TEST(RunnerOptions, ValuesAreReadAsTheyAre) {
  EXPECT_TRUE(parse_ok({"-h"}).help);
  EXPECT_TRUE(parse_ok({"--help"}).help);
  EXPECT_EQ(parse_ok({"--color", "always"}).color, ColorChoice::kAlways);
  EXPECT_EQ(parse_ok({"--color=auto"}).color, ColorChoice::kAuto);
  EXPECT_EQ(parse_ok({"--test-threads=1"}).test_threads, 1u);
  EXPECT_EQ(parse_ok({"--timeout", "30"}).timeout, milliseconds(30000));
  // A tiny positive limit must not become zero, which would mean none at all.
  EXPECT_EQ(parse_ok({"--timeout=0.0001"}).timeout, milliseconds(1));
  // A value may itself look like an option or contain '='.
  EXPECT_EQ(parse_ok({"--skip", "--exact"}).skips, Args{"--exact"});
  // The value keeps its later '=', so name and value are split only at the first one.
  EXPECT_EQ(parse_ok({"--tool=/opt/a=b/vorn"}).tool, "/opt/a=b/vorn");
  // After "--" everything is a filter; a lone "-" is a filter too.
  EXPECT_EQ(parse_ok({"--", "--list", "-"}).filters, (Args{"--list", "-"}));
  EXPECT_FALSE(parse_ok({"--", "--list"}).list);
  // When --test-threads is repeated, the last value wins: 5, not 2.
  EXPECT_EQ(parse_ok({"--test-threads", "2", "--test-threads", "5"}).test_threads, 5u);
}

TEST(RunnerOptions, MalformedCommandLinesAreErrors) {
  struct Row {
    Args args;
    std::string error_part;
  };
  // Each row needs only a fragment of the error text. The numeric rows cover a sign, trailing
  // junk, an empty value and 99999999999, which is too large for a 32-bit unsigned. The timeout
  // rows also reject inf, nan and 1e300.
  const Row rows[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--list=yes"}, "--list takes no value"},
      {{"--skip"}, "--skip needs a value"},
      {{"--test-threads"}, "--test-threads needs a value"},
      {{"--test-threads", "0"}, "positive integer, got '0'"},
      {{"--test-threads=abc"}, "positive integer, got 'abc'"},
      {{"--test-threads=-2"}, "positive integer"},
      {{"--test-threads=+2"}, "positive integer"},
      {{"--test-threads=2x"}, "positive integer"},
      {{"--test-threads=99999999999"}, "positive integer"},
      {{"--test-threads="}, "positive integer"},
      {{"--color", "purple"}, "auto, always or never, got 'purple'"},
      {{"--color"}, "--color needs a value"},
      {{"--timeout", "0"}, "positive number of seconds"},
      {{"--timeout=-1"}, "positive number of seconds"},
      {{"--timeout=soon"}, "positive number of seconds"},
      {{"--timeout=inf"}, "positive number of seconds"},
      {{"--timeout=nan"}, "positive number of seconds"},
      {{"--timeout=1e300"}, "positive number of seconds"},
      {{"--junit"}, "--junit needs a value"},
      {{"--junit="}, "--junit needs a file path"},
      {{"--tool="}, "--tool needs a file path"},
  };
  for (const Row& row : rows) {
    const ParseResult parsed = parse_runner_options(row.args);
    // row.args.front() labels the failure, and every row has at least one argument.
    EXPECT_FALSE(parsed.options.has_value()) << row.args.front();
    EXPECT_NE(parsed.error.find(row.error_part), std::string::npos)
        << "args starting " << row.args.front() << " gave: " << parsed.error;
  }
}

// Checks only that the text starts with the given program name and mentions each option, not its
// layout.
TEST(RunnerOptions, UsageNamesTheProgramAndEveryOption) {
  const std::string usage = runner_usage("suite");
  EXPECT_EQ(usage.rfind("Usage: suite ", 0), 0u);
  for (const char* option : {"--exact", "--skip", "--list", "--test-threads", "--nocapture", "--show-output",
                             "--color", "--junit", "--tool", "--timeout", "--help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

void nothing() {}

// The names overlap on purpose: "remind" is a prefix of "remind_rollback" and the two install
// names share a prefix, which separates substring matching from exact matching.
constexpr Case kRegistry[] = {
    {"install_first", nothing},
    {"install_second", nothing},
    {"remind_rollback", nothing},
    {"remind", nothing},
};

// Returns the selected names in order, optionally reports how many were excluded, and checks on
// every call that selected plus excluded equals 4.
std::vector<std::string_view> selected_names(const Args& args, std::size_t* filtered_out = nullptr) {
  const Selection selection = select_cases(kRegistry, parse_ok(args));
  std::vector<std::string_view> names;
  for (const Case* c : selection.cases) names.push_back(c->name);
  if (filtered_out != nullptr) *filtered_out = selection.filtered_out;
  EXPECT_EQ(selection.cases.size() + selection.filtered_out, std::size(kRegistry));
  return names;
}

TEST(RunnerSelection, FiltersAndSkips) {
  using Names = std::vector<std::string_view>;
  struct Row {
    Args args;
    Names expected;
  };
  // Filters combine as OR and results keep registry order whatever order the filters are given in.
  // --exact applies to every pattern, and a skip removes a case even when a filter picked it.
  const Row rows[] = {
      {{}, {"install_first", "install_second", "remind_rollback", "remind"}},
      {{"install"}, {"install_first", "install_second"}},
      {{"second", "rollback"}, {"install_second", "remind_rollback"}},  // OR, registry order
      {{"rollback", "second"}, {"install_second", "remind_rollback"}},
      {{"remind", "--exact"}, {"remind"}},
      {{"--exact", "install"}, {}},
      {{"nothing_matches"}, {}},
      {{"--skip", "install"}, {"remind_rollback", "remind"}},
      {{"--skip", "remind", "--exact"}, {"install_first", "install_second", "remind_rollback"}},
      {{"--skip=first", "--skip=rollback"}, {"install_second", "remind"}},
      {{"remind", "--skip", "rollback"}, {"remind"}},
      {{"install", "--skip", "install"}, {}},
  };
  for (const Row& row : rows) {
    std::string line;
    for (const std::string& arg : row.args) line += arg + " ";
    EXPECT_EQ(selected_names(row.args), row.expected) << "args: " << line;
  }
}

TEST(RunnerSelection, CountsEveryExcludedCaseOnce) {
  std::size_t filtered_out = 0;
  // Excluded by the filter and by a skip at once, still counted once.
  selected_names({"install", "--skip", "install_first", "--skip", "first"}, &filtered_out);
  // Only install_second survives, so install_first (skipped twice), remind_rollback and remind
  // make 3.
  EXPECT_EQ(filtered_out, 3u);
  // Reuses the same variable, which is overwritten with 0 since no filter excludes anything.
  selected_names({}, &filtered_out);
  EXPECT_EQ(filtered_out, 0u);
}

// Two writes check that captured output accumulates.
void passes_with_note() {
  case_eprint("first ");
  case_eprint("second\n");
}
void fails_with_case_failure() {
  case_eprint("before failing\n");
  throw CaseFailure("the check failed");
}
void throws_logic_error() { throw std::logic_error("logic error"); }
// Throws a value that is not an exception, to reach run_case's catch-all branch.
void throws_int() { throw 42; }

TEST(RunnerCase, ContainsEveryKindOfFailureAndKeepsTheOutput) {
  struct Row {
    Case c;
    bool passed;
    std::string message;
    std::string output;
  };
  // One row per catch branch: pass, CaseFailure, another std::exception, and anything else. Output
  // written before a throw is kept.
  const Row rows[] = {
      {{"passes_with_note", passes_with_note}, true, "", "first second\n"},
      {{"fails_with_case_failure", fails_with_case_failure}, false, "the check failed", "before failing\n"},
      {{"throws_logic_error", throws_logic_error}, false, "logic error", ""},
      {{"throws_int", throws_int}, false, "unknown exception", ""},
  };
  for (const Row& row : rows) {
    const CaseResult result = run_case(row.c, /*capture=*/true);
    EXPECT_EQ(result.name, row.c.name);
    EXPECT_EQ(result.passed, row.passed) << row.c.name;
    EXPECT_EQ(result.message, row.message) << row.c.name;
    EXPECT_EQ(result.output, row.output) << row.c.name;
    // Timing varies, so only a non-negative duration is checked.
    EXPECT_GE(result.duration.count(), 0.0);
  }
}

// Captures the process's standard error around two runs, to check that a capture scope ends when
// its case throws and that capture=false writes straight through.
TEST(RunnerCase, CaptureEndsWithTheCaseEvenWhenItFails) {
  ::testing::internal::CaptureStderr();
  const CaseResult captured = run_case({"fails_with_case_failure", fails_with_case_failure}, /*capture=*/true);
  run_case({"passes_with_note", passes_with_note}, /*capture=*/false);
  case_eprint("after the cases\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(captured.output, "before failing\n");
  // The captured case's line does not leak, and the uncaptured case and the later write reach
  // standard error in order.
  EXPECT_EQ(err, "first second\nafter the cases\n");
}

}  // namespace
}  // namespace harness
