#pragma once

#include <string>
#include <string_view>

#include "vorn/settings.h"

namespace vorn {

/// Records `version` as the last seen version, older than the running one
/// or not, so that the next `hook-idle` announces the move from it. Fails
/// without writing anything when `version` is not SemVer or too long for
/// `hook-idle` to read back from the sentinel; the message then says so
/// without quoting the argument. Writes under the home lock (HomeLock).
bool run_version_remind(const Settings& settings, std::string_view version, std::string* err);

}  // namespace vorn
