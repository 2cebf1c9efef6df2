#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorn/file_io.h"
#include "vorn/semver.h"

namespace vorn {

/// The file in the home directory that records the last version of this
/// tool the user has seen.
inline constexpr std::string_view kSentinelName = "last-seen-version.json";

/// Reads the recorded version into `*version`: nullopt when there is none to
/// go by, that is no file, or a file too large to be a sentinel, not a JSON
/// object, or without a SemVer `version` string. Fails, with the failed call
/// in `*err` (the text of the file is never quoted), when the sentinel
/// exists but cannot be read, a FIFO or a directory in its place included:
/// taking that for "no version" would rewrite a sentinel nobody has read.
bool read_sentinel(const std::string& home, std::optional<Semver>* version, std::string* err);

/// The sentinel's text for `version`: compact JSON, {"version":"1.10.9"}.
std::string sentinel_text(const Semver& version);

/// Whether `version` can be recorded so that `read_sentinel` reads it back,
/// that is whether its sentinel text stays within the size read back. If not,
/// `*err` says so without quoting the version.
bool sentinel_fits(const Semver& version, std::string* err);

/// Writes the sentinel for `version` to a temporary next to the sentinel,
/// ready to be put in place with `staged->commit`. Fails, writing nothing,
/// when the version does not fit (see `sentinel_fits`) or the home cannot
/// take the file.
bool stage_sentinel(const std::string& home, const Semver& version, StagedFile* staged, std::string* err);

/// Removes the temporaries (`last-seen-version.json.tmp.*`) that runs killed
/// between staging and committing a sentinel left in `home`. Only for a run
/// that holds the home lock: every sentinel writer holds it, so no temporary
/// found then belongs to a live run. Fails, with the failed call in `*err`,
/// when the home cannot be listed or a temporary cannot be removed.
bool remove_stale_sentinel_temporaries(const std::string& home, std::string* err);

/// Records `version` in the sentinel, replacing it atomically.
bool write_sentinel(const std::string& home, const Semver& version, std::string* err);

}  // namespace vorn
