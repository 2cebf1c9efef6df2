/*
 * Matches case names against filter and skip patterns and splits a registry into the selected
 * cases, kept as pointers in registry order, and a count of the rest. Each case is counted in
 * exactly one of the two.
 */
#include "harness/runner_select.h"

#include <algorithm>

namespace harness {

bool name_matches(std::string_view name, std::string_view pattern, bool exact) {
  // Without exact, an empty pattern matches every name, because find of an empty view returns 0.
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

Selection select_cases(CaseRegistry registry, const RunnerOptions& options) {
  const auto matches = [&options](std::string_view name) {
    return [name, exact = options.exact](const std::string& pattern) { return name_matches(name, pattern, exact); };
  };
  Selection selection;
  for (const Case& c : registry) {
    const bool wanted = options.filters.empty() || std::ranges::any_of(options.filters, matches(c.name));
    const bool skipped = std::ranges::any_of(options.skips, matches(c.name));
    if (wanted && !skipped) {
      selection.cases.push_back(&c);
    } else {
      ++selection.filtered_out;
    }
  }
  return selection;
}

}  // namespace harness
