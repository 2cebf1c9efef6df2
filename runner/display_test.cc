#include "runner/display.h"

#include <gtest/gtest.h>

#include <string>

namespace runner {
namespace {

using namespace std::string_literals;

TEST(TerminalSafe, NoControlCharacterSurvives) {
  struct Row {
    std::string input;
    std::string shown;
  };
  const Row rows[] = {
      {"plain text\n\tindented", "plain text\n\tindented"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"a\rb\x0b\x0c\x08", "a\\x0db\\x0b\\x0c\\x08"},
      {"nul\0end"s, "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xC2\x9B" "31m \xC2\x80\xC2\x9F", "c1 \\u{9b}31m \\u{80}\\u{9f}"},
      // Bidirectional overrides and isolates reorder what follows them; the
      // marks and separators around them are plain text.
      {"\xE2\x80\xAA\xE2\x80\xAE" "abc\xE2\x81\xA6\xE2\x81\xA9", "\\u{202a}\\u{202e}abc\\u{2066}\\u{2069}"},
      {"\xE2\x80\x8F\xE2\x80\xA9\xE2\x81\xAA", "\xE2\x80\x8F\xE2\x80\xA9\xE2\x81\xAA"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const Row& row : rows) EXPECT_EQ(terminal_safe(row.input), row.shown);
}

TEST(Bounded, CutsAtACharacterBoundaryAndCountsTheRest) {
  EXPECT_EQ(bounded("short", 10), "short");
  EXPECT_EQ(bounded("0123456789abc", 10), "0123456789\n[... 3 bytes left out]");
  // The euro sign (3 bytes) straddles the limit: it goes whole.
  EXPECT_EQ(bounded("12345678\xE2\x82\xAC", 10), "12345678\n[... 3 bytes left out]");
  const std::string flood(50 * 1024 * 1024, 'x');
  EXPECT_LT(bounded(flood).size(), kBlockLimit + 64);
}

TEST(BothEnds, KeepsTheFirstAndLastBytesAndCountsTheMiddle) {
  EXPECT_EQ(both_ends("short", 10), "short");
  EXPECT_EQ(both_ends("0123456789abcdef", 10), "01234\n[... 6 bytes left out]\nbcdef");
  // Multi-byte characters at either cut go whole, never split.
  EXPECT_EQ(both_ends("1234\xE2\x82\xAC" "xxxxx" "\xE2\x82\xAC" "abc", 10), "1234\n[... 11 bytes left out]\nabc");
  // An error at the end of a long stream stays in view.
  const std::string long_stream = std::string(100000, 'x') + "error: the last line\n";
  EXPECT_NE(both_ends(long_stream, 4096).find("error: the last line"), std::string::npos);
  // Pieces of a text too long to hold render the same way.
  EXPECT_EQ(both_ends("01234", "bcdef", 6), both_ends("0123456789abcdef", 10));
  EXPECT_EQ(both_ends("ab", "cd", 0), "abcd");
}

}  // namespace
}  // namespace runner
