#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runner/result.h"

namespace runner {

/// What a report shows of one block of a case's text (a message, captured
/// output, a detail) at the most; the rest is counted, not shown.
inline constexpr std::size_t kBlockLimit = 32 * 1024;

/// `text` in a form that cannot act on a terminal or on how the text around
/// it reads: decoded as UTF-8 (each invalid sequence as U+FFFD), with line
/// feed and tab kept and every other control character (C0, DEL, C1) and
/// every bidirectional override or isolate (U+202A..U+202E,
/// U+2066..U+2069) written as a visible escape, `\x1b`, `\u{9b}` or
/// `\u{202e}`. Printable text is unchanged. Every report shows a case's
/// text in this form.
std::string terminal_safe(std::string_view text);

/// `text` cut to at most `limit` bytes at a UTF-8 boundary, followed by a
/// line "[... N bytes left out]" when anything was cut; unchanged otherwise.
std::string bounded(std::string_view text, std::size_t limit = kBlockLimit);

/// `text` cut to at most about `limit` bytes by leaving out its middle: its
/// first and its last `limit / 2` bytes (cut at UTF-8 boundaries) around a
/// line "[... N bytes left out]"; unchanged when it fits.
std::string both_ends(std::string_view text, std::size_t limit);

/// The two ends `both_ends(text, limit)` keeps: the whole text as `head`
/// (and no tail) when it fits, else its first and last `limit / 2` bytes,
/// each cut back to a UTF-8 boundary.
struct TextEnds {
  std::string_view head;
  std::string_view tail;
};
TextEnds ends_of(std::string_view text, std::size_t limit);

/// The same form from the two ends of a text too long to hold whole: `head`,
/// the line for `left_out` bytes (none when it is 0), then `tail`.
std::string both_ends(std::string_view head, std::string_view tail, std::uint64_t left_out);

/// What a failed case's section shows after its captured output: the
/// message, then each detail, every block bounded and in the visible form
/// of `terminal_safe`.
std::string failure_text(const CaseResult& result);

}  // namespace runner
