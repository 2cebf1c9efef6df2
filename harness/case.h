#pragma once

#include <span>
#include <string_view>

namespace harness {

/// One named acceptance case. The function passes by returning and fails by
/// throwing `CaseFailure` (see check.h); it takes no arguments and returns
/// nothing.
struct Case {
  std::string_view name;
  void (*run)();
};

/// The fixed table of cases, in definition order, handed to the runner.
using CaseRegistry = std::span<const Case>;

}  // namespace harness
