/*
 * Checks that Semver::parse accepts only whole valid versions and keeps their text as given. Also
 * checks that compare_precedence follows the SemVer order and ignores build metadata.
 */
#include "vorn/semver.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Semver, AcceptsOnlyWholeValidVersions) {
  // The 23-digit major is too large for any 64-bit integer; it still parses because the parts are
  // kept as text.
  const char* valid[] = {
      "0.0.0", "1.10.10", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0-x-y-z.--",
      "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0+21AF26D3----117B344092BD", "1.0.0+001",
      "99999999999999999999999.0.0",
      // Every edge of the identifier character ranges.
      "1.0.0-A.Z.a.z.0.9.-.AZaz09-+A.Z.a.z.0.9.-.00",
  };
  for (const char* text : valid) {
    const std::optional<Semver> v = Semver::parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->text(), text);
  }
  const char* invalid[] = {
      "", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-01", "1.2.3-", "1.2.3+", "1.2.3-a..b",
      "1.2.3+a..b", "1.2.3-a_b", "v1.2.3", " 1.2.3", "1.2.3\n", "1.2.-3", "-1.2.3", "1.2.3-+b", "1.2.3+b+c",
      "1.2.x", "not-a-version", "$(echo pwned)",
      // The characters just outside those ranges.
      "1.0.0-@", "1.0.0-[", "1.0.0-`", "1.0.0-{", "1.0.0-/", "1.0.0-:", "1.0.0-,",
      "1.0.0+@", "1.0.0+[", "1.0.0+`", "1.0.0+{", "1.0.0+/", "1.0.0+:", "1.0.0+,",
  };
  for (const char* text : invalid) EXPECT_FALSE(Semver::parse(text)) << '"' << text << '"';
  // The explicit length keeps the trailing NUL in the view, where it fails the digit check of the
  // patch part.
  EXPECT_FALSE(Semver::parse(std::string_view("1.2.3\0", 6)));
}

// Dereferences without checking, so both arguments must be valid versions.
int cmp(std::string_view a, std::string_view b) {
  return compare_precedence(*Semver::parse(a), *Semver::parse(b));
}

TEST(Semver, PrecedenceFollowsTheSemverOrdering) {
  // Each version comes strictly before the next.
  const char* chain[] = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.1",            "1.1.0",      "1.9.0",        "1.10.0",
      "1.10.9",      "1.10.10",       "2.0.0",            "10.0.0",     "99999999999999999999999.0.0",
  };
  // Checks each adjacent pair in both directions, so a comparison that always returned the same
  // sign would fail.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    EXPECT_LT(cmp(chain[i], chain[i + 1]), 0) << chain[i] << " < " << chain[i + 1];
    EXPECT_GT(cmp(chain[i + 1], chain[i]), 0) << chain[i + 1] << " > " << chain[i];
  }
  // Numeric identifiers sort below alphanumeric ones, and compare as numbers.
  EXPECT_LT(cmp("1.0.0-2", "1.0.0-10"), 0);
  EXPECT_LT(cmp("1.0.0-999", "1.0.0-a"), 0);
  EXPECT_LT(cmp("1.0.0-B", "1.0.0-a"), 0);  // ASCII order
}

TEST(Semver, BuildMetadataDoesNotAffectPrecedence) {
  EXPECT_EQ(cmp("1.10.10+a", "1.10.10"), 0);
  EXPECT_EQ(cmp("1.10.10+a", "1.10.10+b.2"), 0);
  EXPECT_EQ(cmp("1.0.0-rc.1+x", "1.0.0-rc.1"), 0);
  // A pre-release stays below its release whatever either build says.
  EXPECT_LT(cmp("1.0.0-rc.1+zzz", "1.0.0+aaa"), 0);
}

}  // namespace
}  // namespace vorn
