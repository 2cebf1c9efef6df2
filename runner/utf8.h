#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runner {

/// One UTF-8 sequence at the front of a byte string.
struct Utf8Unit {
  char32_t code_point;  ///< meaningful only when `valid`
  std::size_t length;   ///< bytes taken; for an invalid sequence its maximal valid prefix, at least 1
  bool valid;
};

/// Decodes the sequence at the front of `bytes` (not empty) by the Unicode
/// well-formedness table: overlong forms, surrogates and values above
/// U+10FFFF are invalid, and an invalid sequence spans its maximal subpart,
/// so that replacing each invalid unit with U+FFFD follows the Unicode
/// recommendation.
Utf8Unit decode_utf8(std::string_view bytes);

/// Calls `visit(unit, sequence)` for each UTF-8 sequence of `bytes` in
/// order, `sequence` being the bytes `unit` spans. The one decode loop that
/// every reader of possibly invalid UTF-8 builds on.
template <class Visitor>
void for_each_unit(std::string_view bytes, Visitor&& visit) {
  while (!bytes.empty()) {
    const Utf8Unit unit = decode_utf8(bytes);
    visit(unit, bytes.substr(0, unit.length));
    bytes.remove_prefix(unit.length);
  }
}

/// U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

/// `bytes` decoded as UTF-8 with each maximal invalid subpart replaced by
/// U+FFFD.
std::string utf8_lossy(std::string_view bytes);

/// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace runner
