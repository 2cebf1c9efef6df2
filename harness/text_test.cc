#include "harness/text.h"

#include <gtest/gtest.h>

#include "harness/stream_text.h"
#include "runner/utf8.h"

namespace harness {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequence) {
  struct Row {
    std::string bytes;
    std::string text;
  };
  const Row rows[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + kFffd + "b"},
      {"\xC0\xAF", kFffd + kFffd},              // overlong: each byte on its own
      {"\xE2\x82", kFffd},                      // truncated 3-byte sequence: one
      {"\xE2\x82" "A", kFffd + "A"},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xF0\x9F\x98", kFffd},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(runner::utf8_lossy(row.bytes), row.text) << row.bytes;
    EXPECT_EQ(runner::is_valid_utf8(row.bytes), row.bytes == row.text) << row.bytes;
    // Given a byte at a time, and so cut inside every sequence, the same.
    Utf8Decoder decoder;
    std::string text;
    for (const char byte : row.bytes) decoder.feed(std::string_view(&byte, 1), text);
    decoder.finish(text);
    EXPECT_EQ(text, row.text) << row.bytes;
  }
}

TEST(TrimUnicodeWhitespace, TrimsWhiteSpacePropertyAtBothEndsOnly) {
  EXPECT_EQ(trim_unicode_whitespace("\n"), "");
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\n\v\f x y \n"), "x y");
  // NEL, NBSP, EN QUAD, LINE SEPARATOR, IDEOGRAPHIC SPACE
  EXPECT_EQ(trim_unicode_whitespace("\xC2\x85\xC2\xA0\xE2\x80\x80x\xE2\x80\xA8\xE3\x80\x80"), "x");
  // ZERO WIDTH SPACE and BOM are not White_Space.
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
  EXPECT_EQ(trim_unicode_whitespace("\xEF\xBB\xBF"), "\xEF\xBB\xBF");
  EXPECT_TRUE(is_blank(" \n\t"));
  EXPECT_FALSE(is_blank(kFffd));
}

TEST(Quoted, EscapesQuotesAndBackslashes) {
  EXPECT_EQ(quoted("\"Skip\""), "\"\\\"Skip\\\"\"");
  EXPECT_EQ(quoted("{old}"), "\"{old}\"");
  EXPECT_EQ(quoted("a\\b"), "\"a\\\\b\"");
}

TEST(AsciiLowercase, LowersOnlyAsciiCapitals) {
  EXPECT_EQ(ascii_lowercase("<EVENT Type=\"INIT_SIGNOFF\" \xC3\x89"), "<event type=\"init_signoff\" \xC3\x89");
}

}  // namespace
}  // namespace harness
