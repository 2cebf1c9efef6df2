#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runner/options.h"
#include "runner/reporter.h"
#include "runner/result.h"
#include "runner/test_main.h"

namespace runner {

/// Whether the console report is coloured. `kAuto` means, as in libtest:
/// output is captured (no --nocapture, whose case output would mix with the
/// colours), standard output is a terminal, TERM is not "dumb" and NO_COLOR
/// is unset. Reads the process environment, so it is called before any case
/// runs.
bool color_enabled(const RunnerOptions& options);

/// The --list text: one "NAME: test" line per case, then (pretty only) a
/// blank line unless there is none and "N tests, 0 benchmarks"; with
/// --format json a "discovery" event, one "discovered" event per case and a
/// "completed" event with the counts.
std::string format_case_list(std::span<const TestCase* const> cases, Format format);

/// The pretty, terse or JSON report `options` ask for, writing to `out` as
/// the run goes.
std::unique_ptr<Reporter> make_console_reporter(const RunnerOptions& options, std::FILE* out, bool color);

}  // namespace runner
