#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorn/semver.h"

namespace vorn {

/// The file in the home directory that records the last version of this
/// tool the user has seen.
inline constexpr std::string_view kSentinelName = "last-seen-version.json";

/// The recorded version, or nullopt when there is none to go by: no file, a
/// file that is not a JSON object, or one without a SemVer `version` string.
/// When the file exists but cannot be read, `*warning` says why (the text of
/// the file is never quoted in it).
std::optional<Semver> read_sentinel(const std::string& home, std::string* warning);

/// The sentinel's text for `version`: compact JSON, {"version":"1.10.9"}.
std::string sentinel_text(const Semver& version);

/// Records `version` in the sentinel, replacing it atomically.
bool write_sentinel(const std::string& home, const Semver& version, std::string* err);

}  // namespace vorn
