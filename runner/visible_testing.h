#pragma once

// For tests: whether a report could make a terminal, or a reader that
// decodes it (`jq -r`, an XML viewer), act on what a case or a tool printed.

#include <string>
#include <string_view>

namespace runner::testing {

/// The first piece of `report` that is or decodes to a control character
/// other than line feed and tab, a C1 control or a bidirectional override or
/// isolate, with its offset; "" when there is none. Looks for raw bytes,
/// JSON escapes (\u00XX, \r, \b, \f) and XML character references.
inline std::string first_control(std::string_view report) {
  // Escapes a JSON or XML reader decodes into a control character.
  constexpr std::string_view kEscapes[] = {"\\u00", "\\u20", "\\r", "\\b", "\\f", "&#"};
  const auto byte_at = [report](std::size_t at) {
    return at < report.size() ? static_cast<unsigned char>(report[at]) : 0u;
  };
  for (std::size_t at = 0; at < report.size(); ++at) {
    const unsigned byte = byte_at(at);
    const std::string where = " at " + std::to_string(at);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) return "byte " + std::to_string(byte) + where;
    if (byte == 0xC2 && byte_at(at + 1) >= 0x80 && byte_at(at + 1) <= 0x9F) return "a C1 control" + where;
    if (byte == 0xE2 && ((byte_at(at + 1) == 0x80 && byte_at(at + 2) >= 0xAA && byte_at(at + 2) <= 0xAE) ||
                         (byte_at(at + 1) == 0x81 && byte_at(at + 2) >= 0xA6 && byte_at(at + 2) <= 0xA9))) {
      return "a bidirectional control" + where;
    }
    for (const std::string_view escape : kEscapes) {
      // After an escaped backslash it is plain text.
      if (report.substr(at).starts_with(escape) && !(escape[0] == '\\' && at > 0 && report[at - 1] == '\\')) {
        return "\"" + std::string(escape) + "\"" + where;
      }
    }
  }
  return "";
}

}  // namespace runner::testing
