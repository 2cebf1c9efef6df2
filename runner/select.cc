/*
 * Picks cases by substring or exact match on their names, counts the ones left out, and returns
 * the picked ones in name order.
 */
#include "runner/select.h"

#include <algorithm>

namespace runner {

bool name_matches(std::string_view name, std::string_view pattern, bool exact) {
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

Selection select_cases(std::span<const TestCase> cases, const RunnerOptions& options) {
  const auto matches = [&options](std::string_view name) {
    return [name, exact = options.exact](const std::string& pattern) { return name_matches(name, pattern, exact); };
  };
  Selection selection;
  for (const TestCase& test : cases) {
    // No filters means every case is wanted. A case is kept only when it is wanted, matches no
    // skip, and --ignored is off. Each excluded case counts once, however many reasons apply.
    const bool wanted = options.filters.empty() || std::ranges::any_of(options.filters, matches(test.name));
    const bool skipped = std::ranges::any_of(options.skips, matches(test.name));
    if (wanted && !skipped && !options.ignored) {
      selection.cases.push_back(&test);
    } else {
      ++selection.filtered_out;
    }
  }
  // The sort is stable, so cases with equal names keep their table order.
  std::ranges::stable_sort(selection.cases, {}, &TestCase::name);
  return selection;
}

}  // namespace runner
