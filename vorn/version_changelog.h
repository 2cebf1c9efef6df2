#pragma once

#include <cstdint>
#include <string>

#include "vorn/semver.h"

namespace vorn {

/// The version block: the message that tells the agent this tool moved from
/// `old_version` to `new_version` across `step_count` releases. One
/// `<zem-version-changelog>` element holding `<old>`, `<new>`,
/// `<step_count>` and `<changelog_path>`, then a fixed instruction to offer
/// the user "Yes, full changelog", "Yes, highlights only" or "Skip" and, on a
/// yes, to read the changelog. The changelog is named as
/// `$ZUZUZA_PLUGIN_ROOT/CHANGELOG.md`, left for the agent to expand. The
/// text has no line end after the closing tag.
std::string render_version_block(const Semver& old_version, const Semver& new_version, std::uint64_t step_count);

/// The block for the move `old_version` → `new_version`, its step count
/// taken from the changelog at `changelog_path` (see changelog_step_count;
/// `*warning` as there).
std::string version_block(const std::string& changelog_path, const Semver& old_version,
                          const Semver& new_version, std::string* warning);

}  // namespace vorn
