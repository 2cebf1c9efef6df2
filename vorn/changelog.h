#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/semver.h"

namespace vorn {

/// The versions of the release headings in a Markdown changelog, in the
/// order they appear. A release heading is a line "## [VERSION]", optionally
/// followed by " - " and a date, where VERSION is valid SemVer; any other
/// line, "## [Unreleased]" included, is not one. A trailing CR is ignored.
std::vector<Semver> release_versions(std::string_view changelog);

/// How many distinct releases lie above `from` and at most at `to`, by
/// precedence. 0 when there are none, a downgrade included.
std::uint64_t count_steps(const std::vector<Semver>& releases, const Semver& from, const Semver& to);

/// The step count the version notice shows for the move `from` → `to`: the
/// steps in the changelog at `path`, but at least 1, since the version did
/// change. A missing changelog gives 1; one that cannot be read gives 1 and
/// a description of the failure in `*warning`.
std::uint64_t changelog_step_count(const std::string& path, const Semver& from, const Semver& to,
                                   std::string* warning);

}  // namespace vorn
