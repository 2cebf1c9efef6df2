#pragma once

#include <string>
#include <string_view>

#include "vorn/settings.h"

namespace vorn {

/// Records `version` as the last seen version, older than the running one
/// or not, so that the next `hook-idle` announces the move from it. Fails
/// without writing anything when `version` is not SemVer; the message then
/// says so without quoting the argument.
bool run_version_remind(const Settings& settings, std::string_view version, std::string* err);

}  // namespace vorn
