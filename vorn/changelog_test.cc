#include "vorn/changelog.h"

#include <gtest/gtest.h>

#include "vorn/test_util.h"

namespace vorn {
namespace {

using testing::kOneEntryChangelog;
using testing::kStandardChangelog;

Semver v(std::string_view text) { return *Semver::parse(text); }

std::uint64_t steps_in(std::string_view changelog, std::string_view from, std::string_view to) {
  return count_steps(release_versions(changelog), v(from), v(to));
}

// 1.0.20 down to 1.0.0 with 1.0.10 listed twice: more releases in range
// than the sort handles as a small range.
std::string long_changelog() {
  std::string text = "# Changelog\n";
  for (int patch = 20; patch >= 0; --patch) {
    text += "## [1.0." + std::to_string(patch) + "] - 2026-01-01\n";
    if (patch == 10) text += "## [1.0.10+rebuilt]\n";
  }
  return text;
}

TEST(Changelog, CountsReleasesAboveFromUpToTo) {
  static const std::string kLong = long_changelog();
  // One release listed forty times: an ordering that is not strict runs the
  // sort off the end of the range.
  std::string same;
  for (int copy = 0; copy < 40; ++copy) same += "## [1.0.10]\n";
  const std::string kSame = same;
  struct Row {
    std::string_view changelog, from, to;
    std::uint64_t steps;
  };
  const Row rows[] = {
      {kStandardChangelog, "1.10.9", "1.10.10", 1},
      {kStandardChangelog, "1.10.5", "1.10.10", 5},
      {kStandardChangelog, "1.10.4", "1.10.10", 6},
      {kStandardChangelog, "1.10.5", "1.10.8", 3},
      {kStandardChangelog, "1.10.10", "1.10.9", 0},  // a downgrade
      {kStandardChangelog, "1.10.9", "1.10.10-rc.1", 0},
      {kOneEntryChangelog, "1.10.9", "1.10.10", 0},
      // Pre-releases sit below their release.
      {"## [2.0.0]\n## [2.0.0-rc.2]\n## [2.0.0-rc.1]\n## [1.9.0]\n", "2.0.0-rc.1", "2.0.0", 2},
      // CRLF line ends on headings without a date.
      {"# Changelog\r\n\r\n## [1.0.2]\r\n\r\n- b\r\n## [1.0.1]\r\n## [1.0.0]\r\n", "1.0.0", "1.0.2", 2},
      {kLong, "1.0.0", "1.0.20", 20},
      {kLong, "1.0.2", "1.0.19", 17},
      {kSame, "1.0.9", "1.0.10", 1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(steps_in(row.changelog, row.from, row.to), row.steps) << row.from << " -> " << row.to;
}

TEST(Changelog, OnlyReleaseHeadingsCount) {
  const std::string_view text =
      "# Changelog\r\n"
      "## [Unreleased]\n"
      "## [1.0.4] - 2026-01-04\r\n"  // CRLF line ends are fine
      "## [1.0.3]\n"                 // no date is fine
      "### [1.0.5] - 2026-01-05\n"   // not a level-2 heading
      "## 1.0.6 - 2026-01-06\n"      // no brackets
      " ## [1.0.7] - 2026-01-07\n"   // indented
      "## [1.0.8]-2026-01-08\n"      // not followed by " - "
      "## [v1.0.9] - 2026-01-09\n"   // not SemVer
      "- ## [1.0.10] - in a bullet\n"
      "## [1.0.2] - 2026-01-02";  // last line without line end
  std::vector<std::string> found;
  for (const Semver& version : release_versions(text)) found.push_back(version.text());
  EXPECT_EQ(found, (std::vector<std::string>{"1.0.4", "1.0.3", "1.0.2"}));
}

TEST(Changelog, ARepeatedReleaseIsOneStep) {
  EXPECT_EQ(steps_in("## [1.0.1]\n## [1.0.1+b]\n## [1.0.1]\n", "1.0.0", "1.0.1"), 1u);
}

TEST(Changelog, StepCountIsAtLeastOne) {
  testing::TempDir dir;
  std::string warning;
  testing::write_file(dir / "one.md", kOneEntryChangelog);
  testing::write_file(dir / "standard.md", kStandardChangelog);
  EXPECT_EQ(changelog_step_count(dir / "one.md", v("1.10.9"), v("1.10.10"), &warning), 1u);
  EXPECT_EQ(changelog_step_count(dir / "standard.md", v("1.10.5"), v("1.10.10"), &warning), 5u);
  EXPECT_EQ(changelog_step_count(dir / "missing.md", v("1.10.5"), v("1.10.10"), &warning), 1u);
  EXPECT_EQ(warning, "");

  testing::write_file(dir / "dir.md/x", "");  // a directory where the file should be
  EXPECT_EQ(changelog_step_count(dir / "dir.md", v("1.10.5"), v("1.10.10"), &warning), 1u);
  EXPECT_NE(warning.find("dir.md"), std::string::npos) << warning;
}

}  // namespace
}  // namespace vorn
