// The runner's command line: libtest conventions plus the suite's own
// options, which are only carried through to the entry point.

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "harness/runner.h"

namespace harness {
namespace {

// Longer than any run of the tool could sensibly be allowed, and far inside
// the range of std::chrono::milliseconds.
constexpr double kMaxTimeoutSeconds = 1e9;

// Accepts only a whole string of decimal digits naming a value above zero. "4" gives 4, while "",
// "0" and "4x" give nothing, as does a number too big for unsigned: "4x" fails because parsing
// stops before the end, and the too-big number because from_chars reports it out of range.
std::optional<unsigned> parse_thread_count(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes neither a sign nor blanks, so "+3" and " 3" fail here.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value == 0) return std::nullopt;
  return value;
}

// Same rule as the entry point's seconds parser, but failure is an empty result instead of a
// throw. The text must be wholly a finite number above zero and at most kMaxTimeoutSeconds, so
// "inf", "nan", "-1" and "2s" fail. "1.5" gives 1500 ms, and "0.0001" gives 1 ms after rounding
// up.
std::optional<std::chrono::milliseconds> parse_timeout(std::string_view text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds);
  if (error != std::errc() || stop != end || !std::isfinite(seconds) || seconds <= 0 ||
      seconds > kMaxTimeoutSeconds) {
    return std::nullopt;
  }
  // A positive limit never rounds down to "no time at all".
  const auto millis = static_cast<std::chrono::milliseconds::rep>(std::ceil(seconds * 1000));
  return std::chrono::milliseconds(millis);
}

// Case-sensitive and exact: "Always" or "auto " give nothing.
std::optional<ColorChoice> parse_color(std::string_view text) {
  if (text == "auto") return ColorChoice::kAuto;
  if (text == "always") return ColorChoice::kAlways;
  if (text == "never") return ColorChoice::kNever;
  return std::nullopt;
}

// A flag refuses any value; a value option takes it after '=' or else from the next argument.
enum class Arity { kFlag, kValue };

struct OptionSpec {
  std::string_view name;
  Arity arity;
};

// Every name the parser recognises. A name missing here is reported unknown even if apply handles
// it, and a name here without a branch in apply is accepted and has no effect.
constexpr OptionSpec kOptions[] = {
    {"--help", Arity::kFlag},          {"--list", Arity::kFlag},
    {"--exact", Arity::kFlag},         {"--nocapture", Arity::kFlag},
    {"--show-output", Arity::kFlag},   {"--skip", Arity::kValue},
    {"--test-threads", Arity::kValue}, {"--color", Arity::kValue},
    {"--junit", Arity::kValue},        {"--tool", Arity::kValue},
    {"--timeout", Arity::kValue},
};

// Linear search by exact name, so an abbreviation such as "--col" is unknown; nullptr when nothing
// matches.
const OptionSpec* find_option(std::string_view name) {
  for (const OptionSpec& known : kOptions) {
    if (known.name == name) return &known;
  }
  return nullptr;
}

// Applies one option with its value (empty for flags); returns an error text
// or an empty string.
std::string apply(RunnerOptions& options, std::string_view name, const std::string& value) {
  // Repeating an option overwrites the earlier value, except --skip, which collects every
  // occurrence.
  if (name == "--help") {
    options.help = true;
  } else if (name == "--list") {
    options.list = true;
  } else if (name == "--exact") {
    options.exact = true;
  } else if (name == "--nocapture") {
    options.nocapture = true;
  } else if (name == "--show-output") {
    options.show_output = true;
  } else if (name == "--skip") {
    options.skips.push_back(value);
  } else if (name == "--test-threads") {
    // The field is assigned before the check, but a failure ends the whole parse, so the half-set
    // options are never returned.
    options.test_threads = parse_thread_count(value);
    if (!options.test_threads) return "--test-threads needs a positive integer, got '" + value + "'";
  } else if (name == "--color") {
    const std::optional<ColorChoice> color = parse_color(value);
    if (!color) return "--color needs auto, always or never, got '" + value + "'";
    options.color = *color;
  } else if (name == "--junit") {
    if (value.empty()) return "--junit needs a file path";
    options.junit_path = value;
  } else if (name == "--tool") {
    if (value.empty()) return "--tool needs a file path";
    options.tool = value;
  } else if (name == "--timeout") {
    options.timeout = parse_timeout(value);
    if (!options.timeout) return "--timeout needs a positive number of seconds, got '" + value + "'";
  }
  return {};
}

}  // namespace

ParseResult parse_runner_options(const std::vector<std::string>& args) {
  RunnerOptions options;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or any text not starting with '-' is a filter, as is everything after "--".
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      options.filters.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // The only short option; any other, such as "-x", falls through and is reported unknown.
    if (arg == "-h") {
      options.help = true;
      continue;
    }

    // Splits at the first '=': "--skip=a=b" names --skip with value "a=b". Without '=', find gives
    // npos and the whole argument is the name.
    const std::size_t equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, equals);
    const OptionSpec* known = find_option(name);
    if (known == nullptr) return {std::nullopt, "unknown option '" + std::string(name) + "'"};

    std::string value;
    if (known->arity == Arity::kFlag) {
      if (equals != std::string::npos) return {std::nullopt, std::string(name) + " takes no value"};
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return {std::nullopt, std::string(name) + " needs a value"};
    }

    // The first bad option stops parsing; later arguments are never looked at.
    if (std::string error = apply(options, name, value); !error.empty()) return {std::nullopt, std::move(error)};
  }
  return {std::move(options), {}};
}

std::string runner_usage(std::string_view program) {
  std::string usage = "Usage: ";
  usage += program;
  usage +=
      " [OPTIONS] [FILTER]...\n"
      "\n"
      "Runs the acceptance cases whose names contain any FILTER, or all of them\n"
      "when there is no FILTER.\n"
      "\n"
      "Options:\n"
      "  --exact                  Match FILTER and --skip against whole case names\n"
      "  --skip NAME              Skip cases whose names contain NAME (repeatable)\n"
      "  --list                   List the selected cases instead of running them\n"
      "  --test-threads N         Run cases on N worker threads (default: one per\n"
      "                           processor)\n"
      "  --nocapture              Print what cases write as they write it\n"
      "  --show-output            Also show the output of cases that passed\n"
      "  --color auto|always|never\n"
      "                           Colour the outcomes (default: auto)\n"
      "  --junit PATH             Also write a JUnit XML report to PATH\n"
      "  --tool PATH              The vorn executable to check (default: $VORN_TOOL,\n"
      "                           then vorn next to this program)\n"
      "  --timeout SECS           Time limit for each run of the tool (default: none)\n"
      "  -h, --help               Print this help\n"
      "\n"
      "Exit status: 0 when every selected case passed, 101 otherwise.\n";
  return usage;
}

}  // namespace harness
