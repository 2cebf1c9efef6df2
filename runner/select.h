#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "runner/options.h"
#include "runner/test_main.h"

namespace runner {

/// The cases a command line picks out of a suite's table.
struct Selection {
  std::vector<const TestCase*> cases;  ///< sorted by name, as libtest runs and lists them
  std::size_t filtered_out = 0;        ///< excluded by the filters, --skip or --ignored
};

/// Whether `pattern` picks `name`: the whole name with `exact`, any part of
/// it otherwise.
bool name_matches(std::string_view name, std::string_view pattern, bool exact);

/// Applies the filters and skips of `options` to `cases`. No case is ignored,
/// so --ignored selects nothing; --bench selects as usual (and the run
/// reports every case as ignored, none being a benchmark).
Selection select_cases(std::span<const TestCase> cases, const RunnerOptions& options);

}  // namespace runner
