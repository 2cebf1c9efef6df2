/*
 * Checks the version block in three ways: its required pieces, the exact text it takes for given
 * versions and count, and its match with a stored reference file. canonical_block writes the
 * standard changelog to a temporary directory and builds the block for 1.10.9 to 1.10.10 through
 * version_block, which the tests expect to give no warning and a step count of 1. A disabled test
 * prints that block and writes it to a file, so the reference can be regenerated.
 */
#include "vorn/version_changelog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>

#include "vorn/test_util.h"

namespace vorn {
namespace {

// The parse result is dereferenced unchecked, so only valid SemVer literals may be passed.
Semver v(std::string_view text) { return *Semver::parse(text); }

// The block hook-idle queues for 1.10.9 -> 1.10.10 over the standard changelog.
std::string canonical_block() {
  testing::TempDir dir;
  testing::write_file(dir / "CHANGELOG.md", testing::kStandardChangelog);
  std::string warning;
  std::string block = version_block(dir / "CHANGELOG.md", v("1.10.9"), v("1.10.10"), &warning);
  EXPECT_EQ(warning, "");
  return block;
}

// The reference file carries the trailing newline that the disabled test adds, while the block
// ends at its closing tag, so surrounding whitespace is stripped before the comparison.
std::string trimmed(std::string_view s) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

TEST(VersionChangelog, HasEveryRequiredPieceAndNoPlaceholder) {
  const std::string block = canonical_block();
  const char* required[] = {
      "<zem-version-changelog>",
      "</zem-version-changelog>",
      "<old>1.10.9</old>",
      "<new>1.10.10</new>",
      "<step_count>1</step_count>",
      "<changelog_path>$ZUZUZA_PLUGIN_ROOT/CHANGELOG.md</changelog_path>",
      "\"Yes, full changelog\"",
      "\"Yes, highlights only\"",
      "\"Skip\"",
      "read $ZUZUZA_PLUGIN_ROOT/CHANGELOG.md",
  };
  for (const char* piece : required) EXPECT_NE(block.find(piece), std::string::npos) << piece << "\n" << block;
  // Each of these braced names would show a template field left unfilled.
  for (const char* placeholder : {"{old}", "{new}", "{step_count}", "{old_date}", "{new_date}"})
    EXPECT_EQ(block.find(placeholder), std::string::npos) << placeholder;

  std::string lowered = block;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  // Lowercasing first lets the check catch that tag in any casing.
  EXPECT_EQ(lowered.find("<event type=\"init_signoff\""), std::string::npos);
  // It is the element and nothing around it.
  EXPECT_EQ(block.rfind("<zem-version-changelog>", 0), 0u);
  // The block ends at the closing tag, with no line end after it.
  EXPECT_TRUE(block.ends_with("</zem-version-changelog>"));
}

TEST(VersionChangelog, CarriesTheGivenVersionsAndCount) {
  // Prerelease and build metadata must come through unchanged, and 42 must appear as given, since
  // render_version_block reads no changelog.
  const std::string block = render_version_block(v("1.0.0-rc.1+b7"), v("2.3.4"), 42);
  EXPECT_NE(block.find("<old>1.0.0-rc.1+b7</old>"), std::string::npos) << block;
  EXPECT_NE(block.find("<new>2.3.4</new>"), std::string::npos) << block;
  EXPECT_NE(block.find("<step_count>42</step_count>"), std::string::npos) << block;
}

TEST(VersionChangelog, ReferenceFileHoldsTheCanonicalBlock) {
  // The path is joined by string-literal concatenation, so VORN_SOURCE_DIR must expand to a string
  // literal.
  const std::string path = VORN_SOURCE_DIR "/tests/fixtures/version_changelog_block_reference.txt";
  const std::optional<std::string> reference = testing::read_file(path);
  ASSERT_TRUE(reference) << path << " is missing; regenerate it with `make reference-block`";
  EXPECT_EQ(trimmed(*reference), canonical_block()) << "regenerate " << path << " with `make reference-block`";
}

// Regenerates the reference file: run with --gtest_also_run_disabled_tests
// and VORN_REFERENCE_OUT naming the file (see `make reference-block`).
TEST(version_changelog, DISABLED_print_canonical_block_reason_for_reference) {
  const std::string block = canonical_block();
  std::cout << block << '\n';
  // When the variable is unset or empty, the block is only printed.
  if (const char* out = std::getenv("VORN_REFERENCE_OUT"); out != nullptr && *out != '\0')
    testing::write_file(out, block + "\n");
}

}  // namespace
}  // namespace vorn
