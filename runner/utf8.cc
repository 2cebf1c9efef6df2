/*
 * Decodes UTF-8 one sequence at a time by the well-formedness table. The lossy conversion and the
 * validity check both walk the input through for_each_unit, so they agree on where each invalid
 * unit starts and ends.
 */
#include "runner/utf8.h"

namespace runner {
namespace {

bool in(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

}  // namespace

Utf8Unit decode_utf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t value = 0;
  if (in(lead, 0xC2, 0xDF)) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (in(lead, 0xE0, 0xEF)) {
    length = 3;
    value = lead & 0x0Fu;
    // Only the first continuation byte's range depends on the lead: after E0 it must be A0..BF, so
    // E0 80 fails at i=1 with length 1.
    if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (in(lead, 0xF0, 0xF4)) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    // C0, C1, F5..FF and stray continuation bytes never lead a sequence; each is one invalid byte.
    return {0, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    // A truncated sequence spans the bytes read so far, e.g. a lone E2 82 gives length 2.
    if (i >= bytes.size()) return {0, i, false};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const bool fits = i == 1 ? in(byte, second_low, second_high) : in(byte, 0x80, 0xBF);
    if (!fits) return {0, i, false};
    value = (value << 6) | (byte & 0x3Fu);
  }
  return {value, length, true};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_unit(bytes, [&out](const Utf8Unit& unit, std::string_view sequence) {
    out += unit.valid ? sequence : kReplacementCharacter;
  });
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  bool valid = true;
  for_each_unit(bytes, [&valid](const Utf8Unit& unit, std::string_view) { valid = valid && unit.valid; });
  return valid;
}

}  // namespace runner
