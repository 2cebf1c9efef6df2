/*
 * Prepares a case's text for showing in a report. terminal_safe decodes UTF-8 and rewrites every
 * control and bidirectional code point as a visible escape. bounded caps one block at a byte
 * limit. ends_of and both_ends keep the two ends of a long text and count the middle. failure_text
 * chains these for a failed case. Each cut backs off continuation bytes so that no UTF-8 sequence
 * is split. Callers bound the raw text before making it safe, so the limit counts the case's own
 * bytes rather than the longer escaped form.
 */
#include "runner/display.h"

#include <cstdio>

#include "runner/utf8.h"

namespace runner {

namespace {

/// Code points that reorder the text around them when a terminal or an
/// editor shows it.
bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

}  // namespace

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_unit(text, [&out](const Utf8Unit& unit, std::string_view sequence) {
    const char32_t c = unit.code_point;
    char escape[16];
    if (!unit.valid) {
      out += kReplacementCharacter;
    } else if (c == '\n' || c == '\t') {
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
      out += escape;
    } else if ((c >= 0x80 && c <= 0x9F) || is_bidi_control(c)) {
      std::snprintf(escape, sizeof escape, "\\u{%02x}", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += sequence;
    }
  });
  return out;
}

// The message and each detail are bounded separately, each to its own limit. A newline is added
// between blocks only when the text so far does not already end in one, and never before the first
// detail when the message is empty.
std::string failure_text(const CaseResult& result) {
  std::string text = terminal_safe(bounded(result.message));
  for (const std::string& detail : result.details) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += terminal_safe(bounded(detail));
  }
  return text;
}

// Example: "12345678€" with limit 10 is 11 bytes. Bytes 10 and 9 are continuation bytes of the
// euro sign, so the cut backs up to 8. The result keeps "12345678", adds a newline and reports 3
// bytes left out. Since text is longer than limit here, text[cut] is always in range.
std::string bounded(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  // Back up to the start of a UTF-8 sequence, so the cut leaves none broken.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += "[... " + std::to_string(text.size() - cut) + " bytes left out]";
  return out;
}

namespace {
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

// When left_out is 0 the two parts are simply joined. Otherwise the marker line sits between them,
// with newlines added only where head or tail does not already provide the break.
std::string both_ends(std::string_view head, std::string_view tail, std::uint64_t left_out) {
  std::string out(head);
  if (left_out == 0) return out += tail;
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += "[... " + std::to_string(left_out) + " bytes left out]";
  if (!tail.empty()) out += '\n';
  return out += tail;
}

// Example: "0123456789abcdef" with limit 10 gives head "01234" (5 bytes) and tail from index 11,
// "bcdef". The head cut moves back and the tail cut moves forward, so both ends can only shrink.
// With an odd limit one byte fewer than the limit is kept.
TextEnds ends_of(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return {text, {}};
  std::size_t head = limit / 2;
  // Neither cut may leave a UTF-8 sequence broken.
  while (head > 0 && continuation_byte(text[head])) --head;
  std::size_t tail_start = text.size() - limit / 2;
  while (tail_start < text.size() && continuation_byte(text[tail_start])) ++tail_start;
  return {text.substr(0, head), text.substr(tail_start)};
}

std::string both_ends(std::string_view text, std::size_t limit) {
  const TextEnds ends = ends_of(text, limit);
  // The count is whatever neither end kept, including any bytes given up to keep a UTF-8 sequence
  // whole. It is 0 when the text fits.
  return both_ends(ends.head, ends.tail, text.size() - ends.head.size() - ends.tail.size());
}

}  // namespace runner
