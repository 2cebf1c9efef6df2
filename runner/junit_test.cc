/*
 * Table-driven tests of `xml_escape`: one table checks markup characters and white space in both
 * text and attribute contexts, the other checks that what XML 1.0 cannot hold becomes a
 * replacement character. Each row is checked on its own, and a failure prints the row's input or
 * description.
 */
#include <gtest/gtest.h>

#include <string>

#include "runner/junit.h"

namespace runner {
namespace {

using namespace std::string_literals;

TEST(XmlEscape, MarkupAndWhiteSpace) {
  struct Row {
    std::string input;
    std::string text;
    std::string attribute;
  };
  // Text keeps quotes, tab and LF but turns CR into `&#13;`; attributes also turn tab and LF into
  // references. An existing `&amp;` is escaped again, and `>` is always escaped, so `]]>` cannot
  // appear.
  const Row rows[] = {
      {"plain", "plain", "plain"},
      {"a & b < c > d", "a &amp; b &lt; c &gt; d", "a &amp; b &lt; c &gt; d"},
      {"\"it's\"", "\"it's\"", "&quot;it&apos;s&quot;"},
      {"one\ntwo\tthree\r\n", "one\ntwo\tthree&#13;\n", "one&#10;two&#9;three&#13;&#10;"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"]]>", "]]&gt;", "]]&gt;"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(xml_escape(row.input, XmlContext::kText), row.text) << row.input;
    EXPECT_EQ(xml_escape(row.input, XmlContext::kAttribute), row.attribute) << row.input;
  }
}

TEST(XmlEscape, ReplacesWhatXmlCannotHold) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Row {
    const char* what;
    std::string input;
    std::string expected;
  };
  // Each byte of an invalid sequence gives its own replacement, but a valid lead followed by too
  // few continuation bytes gives one. The NUL row needs the `s` suffix so the string keeps its
  // zero byte.
  const Row rows[] = {
      {"valid multi-byte text is kept", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"NUL", "a\0b"s, "a" + fffd + "b"},
      {"other C0 controls", "\x01\x1B[31m\x1F", fffd + fffd + "[31m" + fffd},
      {"DEL and C1 are XML 1.0 characters", "\x7F\xC2\x85", "\x7F\xC2\x85"},
      {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd},
      {"lone continuation bytes", "\x80\xBF", fffd + fffd},
      {"bytes that never start a sequence", "\xC0\xC1\xF5\xFF", fffd + fffd + fffd + fffd},
      {"overlong form of '/'", "\xC0\xAF", fffd + fffd},
      {"overlong three-byte form", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"UTF-16 surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"truncated sequence is one replacement", "\xE2\x82x", fffd + "x"},
      {"truncated at the end", "ok\xF0\x9F\x98", "ok" + fffd},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(xml_escape(row.input, XmlContext::kText), row.expected) << row.what;
  }
}

}  // namespace
}  // namespace runner
