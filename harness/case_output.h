#pragma once

#include <string_view>

namespace harness {

/// Writes `text` to the standard error of the case that runs on this thread.
/// The runner captures it with that case's report, or passes it straight
/// through when output is not captured. Outside a case it goes to the
/// process's standard error.
void case_eprint(std::string_view text);

}  // namespace harness
