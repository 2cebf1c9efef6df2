#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/test_main.h"

namespace runner {

enum class ColorChoice { kAuto, kAlways, kNever };
enum class Format { kPretty, kTerse, kJson, kJunit };

/// The runner's command line, libtest's options.
struct RunnerOptions {
  std::vector<std::string> filters;  ///< free arguments; substring unless `exact`
  std::vector<std::string> skips;    ///< --skip FILTER, repeatable
  bool exact = false;                ///< --exact
  bool list = false;                 ///< --list
  bool nocapture = false;            ///< --nocapture / --no-capture
  bool show_output = false;          ///< --show-output
  bool help = false;                 ///< --help / -h
  bool version = false;              ///< --version, when the suite has one
  bool ignored = false;              ///< --ignored: only ignored cases (there are none)
  bool include_ignored = false;      ///< --include-ignored
  bool bench = false;                ///< --bench: benchmarks only; unless `test`, every case is reported ignored
  bool test = false;                 ///< --test: run the cases even under --bench
  bool fail_fast = false;            ///< --fail-fast
  bool report_time = false;          ///< --report-time
  bool shuffle = false;              ///< --shuffle
  std::optional<std::uint64_t> shuffle_seed;  ///< --shuffle-seed SEED
  std::optional<unsigned> test_threads;       ///< --test-threads N; default: processors
  std::optional<std::string> junit_path;      ///< --junit PATH
  std::optional<std::string> logfile;         ///< --logfile PATH
  ColorChoice color = ColorChoice::kAuto;     ///< --color auto|always|never
  Format format = Format::kPretty;            ///< --format / -q
};

/// Parses `args` (without the program name), handing the values of the
/// suite's own options to `suite`. Throws `UsageError` with libtest's
/// one-line wording for a malformed command line.
RunnerOptions parse_options(const std::vector<std::string>& args, const Suite& suite);

/// The --help text, in libtest's layout, with the suite's options.
std::string usage(std::string_view program, const Suite& suite);

}  // namespace runner
