/*
 * Turns a Markdown changelog into the number of releases that a version move spans.
 * changelog_step_count reads the file, capped at kMaxChangelogBytes. release_versions then splits
 * the text into lines and asks heading_version for each line's SemVer. count_steps keeps the
 * versions in (from, to], sorts them and drops repeats by precedence. Every outcome other than a
 * good read gives 1, and a good read is also floored at 1.
 */
#include "vorn/changelog.h"

#include <fcntl.h>

#include <algorithm>

#include "vorn/file_io.h"

namespace vorn {
namespace {

// Bigger than any real changelog; beyond it the count falls back to 1.
constexpr std::size_t kMaxChangelogBytes = 16 << 20;

std::optional<Semver> heading_version(std::string_view line) {
  constexpr std::string_view kPrefix = "## [";
  // Dropping the CR lets CRLF files match, since lines are split only at '\n'.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  line.remove_prefix(kPrefix.size());
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(close + 1);
  // Text after the bracket must begin with " - ": "## [1.0.8]-2026-01-08" is refused, while a bare
  // "## [1.0.3]" passes with rest empty.
  if (!rest.empty() && rest.substr(0, 3) != " - ") return std::nullopt;
  return Semver::parse(line.substr(0, close));
}

}  // namespace

std::vector<Semver> release_versions(std::string_view changelog) {
  std::vector<Semver> versions;
  while (!changelog.empty()) {
    const std::size_t end = changelog.find('\n');
    // When no '\n' remains, end is npos and substr takes the whole last line.
    if (std::optional<Semver> v = heading_version(changelog.substr(0, end))) versions.push_back(*std::move(v));
    if (end == std::string_view::npos) break;
    changelog.remove_prefix(end + 1);
  }
  return versions;
}

std::uint64_t count_steps(const std::vector<Semver>& releases, const Semver& from, const Semver& to) {
  std::vector<const Semver*> between;
  for (const Semver& v : releases)
    if (compare_precedence(v, from) > 0 && compare_precedence(v, to) <= 0) between.push_back(&v);
  // A release listed twice is still one step.
  std::sort(between.begin(), between.end(),
            [](const Semver* a, const Semver* b) { return compare_precedence(*a, *b) < 0; });
  const auto last = std::unique(between.begin(), between.end(),
                                [](const Semver* a, const Semver* b) { return compare_precedence(*a, *b) == 0; });
  return static_cast<std::uint64_t>(last - between.begin());
}

std::uint64_t changelog_step_count(const std::string& path, const Semver& from, const Semver& to,
                                   std::string* warning) {
  std::string text;
  std::string err;
  switch (read_file_at(AT_FDCWD, path, kMaxChangelogBytes, &text, &err)) {
    case ReadStatus::kOk:
      // A changelog that lists no release in range still counts as 1 step, because the version did
      // change.
      return std::max<std::uint64_t>(1, count_steps(release_versions(text), from, to));
    case ReadStatus::kMissing:
      return 1;
    case ReadStatus::kTooLarge:
      *warning = "changelog " + path + " is too large to count its releases";
      return 1;
    case ReadStatus::kError:
      *warning = err;
      return 1;
  }
  return 1;
}

}  // namespace vorn
