#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "harness/case.h"
#include "harness/runner.h"

namespace harness {

/// The cases a command line picks out of a registry.
struct Selection {
  std::vector<const Case*> cases;  ///< in registry order
  std::size_t filtered_out = 0;    ///< excluded by the filters or by --skip
};

/// Whether `pattern` picks `name`: the whole name with `exact`, any part of
/// it otherwise.
bool name_matches(std::string_view name, std::string_view pattern, bool exact);

/// A case is selected when some filter matches it (or there is no filter)
/// and no skip matches it.
Selection select_cases(CaseRegistry registry, const RunnerOptions& options);

}  // namespace harness
