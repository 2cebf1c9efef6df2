// The runner's command line: libtest's options and wording, plus whatever
// options the suite adds.

#include "runner/options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <system_error>

namespace runner {
namespace {

// Marked noreturn so that parsers such as `parse_color` can end with it and need no return after
// it.
[[noreturn]] void reject(std::string text) { throw UsageError(std::move(text)); }

/// Parses an unsigned decimal number as Rust's `str::parse` does (a leading
/// '+' allowed); on failure, the message Rust's `ParseIntError` gives, which
/// libtest puts in its own.
template <class Number>
Number parse_number(std::string_view text, std::string_view option, std::string_view must_be) {
  // For example, "--test-threads 12x" gives "argument for --test-threads must be a number > 0
  // (error: invalid digit found in string)".
  const auto fail = [&](std::string_view why) {
    reject("argument for --" + std::string(option) + " must be " + std::string(must_be) + " (error: " +
           std::string(why) + ")");
  };
  // An empty value and a lone "+" are told apart: "" reports an empty string, "+" reports an
  // invalid digit.
  if (text.empty()) fail("cannot parse integer from empty string");
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) fail("invalid digit found in string");
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // `from_chars` succeeds on a leading run of digits, so "12x" stops early without an error and
  // must be rejected here.
  if (stop != end && error == std::errc()) fail("invalid digit found in string");
  // With a digit sequence too long to fit, a non-digit anywhere still wins:
  // "99999999999999999999x" reports an invalid digit, not an overflow.
  if (error == std::errc::result_out_of_range) {
    // Rust looks at every digit before it tells an overflow.
    for (const char c : text) {
      if (c < '0' || c > '9') fail("invalid digit found in string");
    }
    fail("number too large to fit in target type");
  }
  // What is left is `invalid_argument`, such as "-1" or "x", where no digit was read.
  if (error != std::errc()) fail("invalid digit found in string");
  return value;
}

/// --color's value, as libtest's get_color_config reads it.
ColorChoice parse_color(std::string_view value) {
  if (value == "auto") return ColorChoice::kAuto;
  if (value == "always") return ColorChoice::kAlways;
  if (value == "never") return ColorChoice::kNever;
  reject("argument for --color must be auto, always, or never (was " + std::string(value) + ")");
}

/// --format's value, as libtest's get_format reads it.
Format parse_format(std::string_view value) {
  if (value == "pretty") return Format::kPretty;
  if (value == "terse") return Format::kTerse;
  if (value == "json") return Format::kJson;
  if (value == "junit") return Format::kJunit;
  reject("argument for --format must be pretty, terse, json or junit (was " + std::string(value) + ")");
}

unsigned parse_thread_count(std::string_view value) {
  const std::size_t count = parse_number<std::size_t>(value, "test-threads", "a number > 0");
  if (count == 0) reject("argument for --test-threads must not be 0");
  // The count is capped at 65536 before the narrowing cast, so a value such as 100000 runs 65536
  // threads instead of wrapping.
  return static_cast<unsigned>(std::min<std::size_t>(count, 1u << 16));
}

/// Stores one option's value, already split from the command line; a flag
/// gets "".
using Setter = void (*)(RunnerOptions& options, std::string_view value);

// Selected by a member pointer so that each flag's setter is a plain function pointer usable in
// the constexpr table.
template <bool RunnerOptions::*flag>
void set_flag(RunnerOptions& options, std::string_view) {
  options.*flag = true;
}

/// One of the runner's own options: its names, its help line and where its
/// value goes. A value name marks an option that takes a value.
struct KnownOption {
  std::string_view long_name;  // without the dashes
  char short_name;             // 0 when there is none
  std::string_view value_name;
  std::string_view help;
  Setter set;
  // Unlisted options are still parsed; only `usage` skips them.
  bool listed = true;  // in --help; libtest accepts some it does not list
};

// libtest's own options, in the order its --help lists them, and ours.
constexpr KnownOption kKnownOptions[] = {
    {"include-ignored", 0, "", "Run ignored and not ignored tests", set_flag<&RunnerOptions::include_ignored>},
    {"ignored", 0, "", "Run only ignored tests", set_flag<&RunnerOptions::ignored>},
    {"test", 0, "", "Run tests and not benchmarks", set_flag<&RunnerOptions::test>},
    {"bench", 0, "", "Run benchmarks instead of tests", set_flag<&RunnerOptions::bench>},
    {"list", 0, "", "List all tests and benchmarks", set_flag<&RunnerOptions::list>},
    {"fail-fast", 0, "", "Don't start new tests after the first failure", set_flag<&RunnerOptions::fail_fast>},
    {"help", 'h', "", "Display this message", set_flag<&RunnerOptions::help>},
    {"logfile", 0, "PATH", "Write logs to the specified file (deprecated)",
     [](RunnerOptions& options, std::string_view value) { options.logfile = std::string(value); }},
    // The older spelling, accepted but not listed, as libtest does.
    {"nocapture", 0, "", "don't capture stdout/stderr of each task, allow printing directly",
     set_flag<&RunnerOptions::nocapture>, false},
    {"no-capture", 0, "", "don't capture stdout/stderr of each task, allow printing directly",
     set_flag<&RunnerOptions::nocapture>},
    {"test-threads", 0, "n_threads", "Number of threads used for running tests",
     [](RunnerOptions& options, std::string_view value) { options.test_threads = parse_thread_count(value); }},
    {"skip", 0, "FILTER", "Skip tests whose names contain FILTER (this flag can be used multiple times)",
     [](RunnerOptions& options, std::string_view value) { options.skips.emplace_back(value); }},
    {"quiet", 'q', "", "Display one character per test instead of one line. Alias to --format=terse",
     [](RunnerOptions& options, std::string_view) { options.format = Format::kTerse; }},
    {"exact", 0, "", "Exactly match filters rather than by substring", set_flag<&RunnerOptions::exact>},
    {"color", 0, "auto|always|never", "Configure coloring of output",
     [](RunnerOptions& options, std::string_view value) { options.color = parse_color(value); }},
    {"format", 0, "pretty|terse|json|junit",
     "Configure formatting of output: pretty = one line per case; terse = one character per case; json = one JSON "
     "event per line; junit = a JUnit XML document at the end of the run",
     [](RunnerOptions& options, std::string_view value) { options.format = parse_format(value); }},
    {"show-output", 0, "", "Show captured stdout of successful tests", set_flag<&RunnerOptions::show_output>},
    {"report-time", 0, "", "Show execution time of each test.", set_flag<&RunnerOptions::report_time>},
    {"shuffle", 0, "", "Run tests in random order", set_flag<&RunnerOptions::shuffle>},
    {"shuffle-seed", 0, "SEED", "Run tests in random order; seed the random number generator with SEED",
     [](RunnerOptions& options, std::string_view value) {
       // Takes the full 64-bit range; on overflow the message says the seed must be a number.
       options.shuffle_seed = parse_number<std::uint64_t>(value, "shuffle-seed", "a number");
     }},
    {"junit", 0, "PATH", "Also write a JUnit XML report to PATH",
     [](RunnerOptions& options, std::string_view value) {
       // Catches "--junit=" and an empty next argument, which would name no file.
       if (value.empty()) reject("argument for --junit must be a file path");
       options.junit_path = std::string(value);
     }},
    // Accepted for libtest compatibility, without effect, and not listed.
    {"unstable-options", 'Z', "unstable-options", "Accepted for libtest compatibility; no effect",
     [](RunnerOptions&, std::string_view value) {
       // -Z takes a value, but only "unstable-options" is accepted, whether written as
       // "-Zunstable-options" or "-Z unstable-options".
       if (value != "unstable-options") reject("Unrecognized option: 'Z " + std::string(value) + "'");
     },
     false},
};

const KnownOption* find_long(std::string_view name) {
  for (const KnownOption& known : kKnownOptions) {
    if (known.long_name == name) return &known;
  }
  return nullptr;
}

// Entries without a short name hold 0 and are skipped, so a zero byte after a dash never matches
// one.
const KnownOption* find_short(char name) {
  for (const KnownOption& known : kKnownOptions) {
    if (known.short_name != 0 && known.short_name == name) return &known;
  }
  return nullptr;
}

// Suite option names are stored with their two leading dashes, which `substr(2)` drops before
// comparing.
const SuiteOption* find_suite_option(const Suite& suite, std::string_view name) {
  for (const SuiteOption& option : suite.options) {
    if (option.name.substr(2) == name) return &option;
  }
  return nullptr;
}

}  // namespace

RunnerOptions parse_options(const std::vector<std::string>& args, const Suite& suite) {
  RunnerOptions options;
  // Counted by long name, so "-h" followed by "--help" is a repeat; "--nocapture" and
  // "--no-capture" are different names and may both be given.
  std::map<std::string, int> seen;  // options given so far; only --skip may repeat
  const auto count = [&seen](std::string_view name) {
    if (name != "skip" && ++seen[std::string(name)] > 1) {
      reject("Option '" + std::string(name) + "' given more than once");
    }
  };
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", or any word not starting with '-', is a filter, and after "--" every argument is
    // one.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      options.filters.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }

    std::string name;
    std::optional<std::string> inline_value;
    // Splits at the first '=': "--format=json" gives name "format" and value "json"; "--format="
    // gives an empty inline value rather than none.
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      if (equals != std::string::npos) inline_value = arg.substr(equals + 1);
    } else {
      // Only the letter after the dash names a short option and the rest is its value, so "-qx"
      // fails as taking no argument. Messages then use the long name.
      const KnownOption* known = find_short(arg[1]);
      if (known == nullptr) reject("Unrecognized option: '" + arg.substr(1, 1) + "'");
      name = known->long_name;
      if (arg.size() > 2) inline_value = arg.substr(2);
    }

    const KnownOption* known = find_long(name);
    // The runner's own options win over a suite option of the same name.
    const SuiteOption* extra = known == nullptr ? find_suite_option(suite, name) : nullptr;
    // "--version" exists only when the suite has a version; otherwise it is unrecognized like any
    // other name.
    const bool is_version = known == nullptr && extra == nullptr && name == "version" && !suite.version.empty();
    if (known == nullptr && extra == nullptr && !is_version) reject("Unrecognized option: '" + name + "'");
    const bool takes_value =
        known != nullptr ? !known->value_name.empty() : extra != nullptr && !extra->value_name.empty();

    std::string value;
    if (!takes_value) {
      if (inline_value) reject("Option '" + name + "' does not take an argument");
    } else if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      reject("Argument to option '" + name + "' missing");
    }
    // Counted only after the value is resolved, so a missing argument is reported before a repeat.
    count(name);
    if (known != nullptr) {
      known->set(options, value);
    } else if (extra != nullptr) {
      // Suite options are applied as they are met, before later arguments are checked, so an error
      // further on does not undo them.
      extra->apply(value);
    } else {
      options.version = true;
    }
  }
  // Checked after the whole command line, whichever order the two flags came in.
  if (options.include_ignored && options.ignored) {
    reject("the options --include-ignored and --ignored are mutually exclusive");
  }
  return options;
}

namespace {

// The --help columns of libtest's option parser: the option from column 4,
// its description from column 24 in lines of at most 54 characters, and
// below the option when the option reaches column 24.
constexpr std::size_t kDescriptionColumn = 24;
constexpr std::size_t kDescriptionWidth = 54;

// Greedy word wrap: runs of spaces collapse, and a word longer than `width` gets a row to itself,
// unsplit. Wrapping "a bb ccc" at width 4 gives "a bb" and "ccc".
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> rows;
  std::string row;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t begin = text.find_first_not_of(' ', at);
    if (begin == std::string_view::npos) break;
    std::size_t stop = text.find(' ', begin);
    if (stop == std::string_view::npos) stop = text.size();
    const std::string_view word = text.substr(begin, stop - begin);
    // The `row.empty()` test makes sure every word is placed, even one that alone exceeds the
    // width.
    if (!row.empty() && row.size() + 1 + word.size() > width) {
      rows.push_back(row);
      row.clear();
    }
    if (!row.empty()) row += ' ';
    row += word;
    at = stop;
  }
  if (!row.empty()) rows.push_back(row);
  return rows;
}

// A space always follows the long name, even with no value name. "-h, --help " is 15 characters
// and is padded to column 24; "--include-ignored " starts 8 in and reaches 26, so its description
// goes on the next line, indented 24.
void option_line(std::string& text, char short_name, std::string_view long_name, std::string_view value_name,
                 std::string_view help) {
  std::string row = short_name != 0 ? std::string("    -") + short_name + ", " : std::string("        ");
  row += "--";
  row += long_name;
  row += ' ';
  row += value_name;
  const std::string indent(kDescriptionColumn, ' ');
  // A row of exactly 24 characters also moves the description down, as the test is strictly less
  // than.
  if (row.size() < kDescriptionColumn) {
    row.append(kDescriptionColumn - row.size(), ' ');
  } else {
    row += '\n' + indent;
  }
  const std::vector<std::string> rows = wrapped(help, kDescriptionWidth);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) row += '\n' + indent;
    row += rows[i];
  }
  text += row;
  text += '\n';
}

}  // namespace

// Lists the listed runner options first, then the suite's options in their order, then --version
// when the suite has one, then the fixed text and the epilogue.
std::string usage(std::string_view program, const Suite& suite) {
  std::string text = "Usage: ";
  text += program;
  text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  const auto line = [&text](char short_name, std::string_view long_name, std::string_view value_name,
                            std::string_view help) { option_line(text, short_name, long_name, value_name, help); };
  for (const KnownOption& known : kKnownOptions) {
    if (known.listed) line(known.short_name, known.long_name, known.value_name, known.help);
  }
  // Suite option names keep their dashes, so `substr(2)` leaves the bare name that `option_line`
  // prefixes with "--".
  for (const SuiteOption& option : suite.options) line(0, option.name.substr(2), option.value_name, option.help);
  if (!suite.version.empty()) line(0, "version", "", "Print the version and exit");
  text +=
      "\n\nThe FILTER string is tested against the name of all tests, and only those\n"
      "tests whose names contain the filter are run. Multiple filter strings may\n"
      "be passed, which will run all tests matching any of the filters.\n"
      "\n"
      "The tests are started in name order, by as many worker threads as there\n"
      "are processors; --test-threads sets how many (1 runs them one at a time).\n"
      "Each test's line is printed when it finishes, so the lines come in the\n"
      "order the tests finish; the failures and successes sections list the\n"
      "tests in name order.\n"
      "\n"
      "Use --shuffle to start the tests in random order. Pass the generated\n"
      "\"shuffle seed\" to --shuffle-seed to start them in the same order again.\n";
  // The fixed text already ends in a newline, so this one leaves a blank line before the epilogue.
  if (!suite.help_epilogue.empty()) {
    text += '\n';
    text += suite.help_epilogue;
  }
  return text;
}

}  // namespace runner
