/*
 * Trims Unicode White_Space from both ends of a UTF-8 view, lowers ASCII capitals, and wraps text
 * in escaped quotation marks. Trimming decodes one code point at a time from the front, then steps
 * back over continuation bytes to decode the last one, stopping on each side at the first invalid
 * or non-white code point.
 */
#include "harness/text.h"

#include <cstdint>

#include "runner/utf8.h"

namespace harness {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

/// Start of the UTF-8 sequence that ends just before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
  // Steps back over at most three continuation bytes, the longest tail a four-byte sequence can
  // have, and never below index 0.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (!text.empty()) {
    const runner::Utf8Unit unit = runner::decode_utf8(text);
    if (!unit.valid || !is_white_space(unit.code_point)) break;
    text.remove_prefix(unit.length);
  }
  while (!text.empty()) {
    const std::size_t start = previous_start(text, text.size());
    const std::string_view last = text.substr(start);
    const runner::Utf8Unit unit = runner::decode_utf8(last);
    // A decode shorter than the tail means stray continuation bytes: for "a\x80" the tail is
    // "a\x80" but 'a' decodes to one byte, so trimming stops.
    if (!unit.valid || unit.length != last.size() || !is_white_space(unit.code_point)) break;
    text.remove_suffix(last.size());
  }
  return text;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace harness
