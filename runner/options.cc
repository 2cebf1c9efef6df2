// The runner's command line: libtest's options and wording, plus whatever
// options the suite adds.

#include "runner/options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <system_error>

namespace runner {
namespace {

enum class Arity { kFlag, kValue };

struct KnownOption {
  std::string_view long_name;  // without the dashes
  char short_name;             // 0 when there is none
  Arity arity;
  std::string_view value_name;
  std::string_view help;
};

// libtest's own options, in the order its --help lists them, and ours.
constexpr KnownOption kKnownOptions[] = {
    {"include-ignored", 0, Arity::kFlag, "", "Run ignored and not ignored tests"},
    {"ignored", 0, Arity::kFlag, "", "Run only ignored tests"},
    {"test", 0, Arity::kFlag, "", "Run tests and not benchmarks"},
    {"bench", 0, Arity::kFlag, "", "Run benchmarks instead of tests"},
    {"list", 0, Arity::kFlag, "", "List all tests and benchmarks"},
    {"fail-fast", 0, Arity::kFlag, "", "Don't start new tests after the first failure"},
    {"help", 'h', Arity::kFlag, "", "Display this message"},
    {"logfile", 0, Arity::kValue, "PATH", "Write logs to the specified file (deprecated)"},
    {"nocapture", 0, Arity::kFlag, "", "don't capture stdout/stderr of each task, allow printing directly"},
    {"no-capture", 0, Arity::kFlag, "", "don't capture stdout/stderr of each task, allow printing directly"},
    {"test-threads", 0, Arity::kValue, "n_threads", "Number of threads used for running tests in parallel"},
    {"skip", 0, Arity::kValue, "FILTER",
     "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {"quiet", 'q', Arity::kFlag, "", "Display one character per test instead of one line. Alias to --format=terse"},
    {"exact", 0, Arity::kFlag, "", "Exactly match filters rather than by substring"},
    {"color", 0, Arity::kValue, "auto|always|never", "Configure coloring of output"},
    {"format", 0, Arity::kValue, "pretty|terse|json|junit",
     "Configure formatting of output: pretty = one line per case; terse = one character per case; json = one JSON "
     "event per line; junit = a JUnit XML document at the end of the run"},
    {"show-output", 0, Arity::kFlag, "", "Show captured stdout of successful tests"},
    {"report-time", 0, Arity::kFlag, "", "Show execution time of each test."},
    {"shuffle", 0, Arity::kFlag, "", "Run tests in random order"},
    {"shuffle-seed", 0, Arity::kValue, "SEED",
     "Run tests in random order; seed the random number generator with SEED"},
    {"junit", 0, Arity::kValue, "PATH", "Also write a JUnit XML report to PATH"},
    {"unstable-options", 'Z', Arity::kValue, "unstable-options", "Accepted for libtest compatibility; no effect"},
};

const KnownOption* find_long(std::string_view name) {
  for (const KnownOption& known : kKnownOptions) {
    if (known.long_name == name) return &known;
  }
  return nullptr;
}

const KnownOption* find_short(char name) {
  for (const KnownOption& known : kKnownOptions) {
    if (known.short_name != 0 && known.short_name == name) return &known;
  }
  return nullptr;
}

const SuiteOption* find_suite_option(const Suite& suite, std::string_view name) {
  for (const SuiteOption& option : suite.options) {
    if (option.name.substr(2) == name) return &option;
  }
  return nullptr;
}

[[noreturn]] void reject(std::string text) { throw UsageError(std::move(text)); }

/// Parses an unsigned decimal number as Rust's `str::parse` does (a leading
/// '+' allowed); on failure, the message Rust's `ParseIntError` gives, which
/// libtest puts in its own.
template <class Number>
Number parse_number(std::string_view text, std::string_view option, std::string_view must_be) {
  const auto fail = [&](std::string_view why) {
    reject("argument for --" + std::string(option) + " must be " + std::string(must_be) + " (error: " +
           std::string(why) + ")");
  };
  if (text.empty()) fail("cannot parse integer from empty string");
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) fail("invalid digit found in string");
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (stop != end && error == std::errc()) fail("invalid digit found in string");
  if (error == std::errc::result_out_of_range) {
    // Rust looks at every digit before it tells an overflow.
    for (const char c : text) {
      if (c < '0' || c > '9') fail("invalid digit found in string");
    }
    fail("number too large to fit in target type");
  }
  if (error != std::errc()) fail("invalid digit found in string");
  return value;
}

void apply(RunnerOptions& options, std::string_view name, const std::string& value) {
  if (name == "include-ignored") {
    options.include_ignored = true;
  } else if (name == "ignored") {
    options.ignored = true;
  } else if (name == "test") {
    options.test = true;
  } else if (name == "bench") {
    options.bench = true;
  } else if (name == "list") {
    options.list = true;
  } else if (name == "fail-fast") {
    options.fail_fast = true;
  } else if (name == "help") {
    options.help = true;
  } else if (name == "version") {
    options.version = true;
  } else if (name == "logfile") {
    options.logfile = value;
  } else if (name == "nocapture" || name == "no-capture") {
    options.nocapture = true;
  } else if (name == "test-threads") {
    const std::size_t count = parse_number<std::size_t>(value, name, "a number > 0");
    if (count == 0) reject("argument for --test-threads must not be 0");
    options.test_threads = static_cast<unsigned>(std::min<std::size_t>(count, 1u << 16));
  } else if (name == "skip") {
    options.skips.push_back(value);
  } else if (name == "quiet") {
    options.format = Format::kTerse;
  } else if (name == "exact") {
    options.exact = true;
  } else if (name == "color") {
    if (value == "auto") {
      options.color = ColorChoice::kAuto;
    } else if (value == "always") {
      options.color = ColorChoice::kAlways;
    } else if (value == "never") {
      options.color = ColorChoice::kNever;
    } else {
      reject("argument for --color must be auto, always, or never (was " + value + ")");
    }
  } else if (name == "format") {
    if (value == "pretty") {
      options.format = Format::kPretty;
    } else if (value == "terse") {
      options.format = Format::kTerse;
    } else if (value == "json") {
      options.format = Format::kJson;
    } else if (value == "junit") {
      options.format = Format::kJunit;
    } else {
      reject("argument for --format must be pretty, terse, json or junit (was " + value + ")");
    }
  } else if (name == "show-output") {
    options.show_output = true;
  } else if (name == "report-time") {
    options.report_time = true;
  } else if (name == "shuffle") {
    options.shuffle = true;
  } else if (name == "shuffle-seed") {
    options.shuffle_seed = parse_number<std::uint64_t>(value, name, "a number");
  } else if (name == "junit") {
    if (value.empty()) reject("argument for --junit must be a file path");
    options.junit_path = value;
  } else if (name == "unstable-options") {
    if (value != "unstable-options") reject("Unrecognized option: 'Z " + value + "'");
  }
}

}  // namespace

RunnerOptions parse_options(const std::vector<std::string>& args, const Suite& suite) {
  RunnerOptions options;
  std::map<std::string, int> seen;  // options given so far; only --skip may repeat
  const auto count = [&seen](std::string_view name) {
    if (name != "skip" && ++seen[std::string(name)] > 1) {
      reject("Option '" + std::string(name) + "' given more than once");
    }
  };
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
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
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      if (equals != std::string::npos) inline_value = arg.substr(equals + 1);
    } else {
      const KnownOption* known = find_short(arg[1]);
      if (known == nullptr) reject("Unrecognized option: '" + arg.substr(1, 1) + "'");
      name = known->long_name;
      if (arg.size() > 2) inline_value = arg.substr(2);
    }

    const KnownOption* known = find_long(name);
    const SuiteOption* extra = known == nullptr ? find_suite_option(suite, name) : nullptr;
    const bool is_version = known == nullptr && extra == nullptr && name == "version" && !suite.version.empty();
    if (known == nullptr && extra == nullptr && !is_version) reject("Unrecognized option: '" + name + "'");
    const bool takes_value = known != nullptr ? known->arity == Arity::kValue : extra != nullptr && !extra->value_name.empty();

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
    count(name);
    if (extra != nullptr) {
      extra->apply(value);
    } else {
      apply(options, name, value);
    }
  }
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

void option_line(std::string& text, char short_name, std::string_view long_name, std::string_view value_name,
                 std::string_view help) {
  std::string row = short_name != 0 ? std::string("    -") + short_name + ", " : std::string("        ");
  row += "--";
  row += long_name;
  row += ' ';
  row += value_name;
  const std::string indent(kDescriptionColumn, ' ');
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

std::string usage(std::string_view program, const Suite& suite) {
  std::string text = "Usage: ";
  text += program;
  text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  const auto line = [&text](char short_name, std::string_view long_name, std::string_view value_name,
                            std::string_view help) { option_line(text, short_name, long_name, value_name, help); };
  for (const KnownOption& known : kKnownOptions) {
    // Accepted, but not listed, as libtest does: -Z and the older spelling.
    if (known.long_name == "unstable-options" || known.long_name == "nocapture") continue;
    line(known.short_name, known.long_name, known.value_name, known.help);
  }
  for (const SuiteOption& option : suite.options) line(0, option.name.substr(2), option.value_name, option.help);
  if (!suite.version.empty()) line(0, "version", "", "Print the version and exit");
  text +=
      "\n\nThe FILTER string is tested against the name of all tests, and only those\n"
      "tests whose names contain the filter are run. Multiple filter strings may\n"
      "be passed, which will run all tests matching any of the filters.\n"
      "\n"
      "By default, all tests are run in parallel. This can be altered with the\n"
      "--test-threads flag when running tests (set it to 1).\n"
      "\n"
      "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
      "the tests in random order. Pass the generated \"shuffle seed\" to\n"
      "--shuffle-seed to run the tests in the same order again.\n";
  if (!suite.help_epilogue.empty()) {
    text += '\n';
    text += suite.help_epilogue;
  }
  return text;
}

}  // namespace runner
