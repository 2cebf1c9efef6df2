#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harness {

/// `text` (valid UTF-8) without the characters of Unicode's White_Space
/// property at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

/// The no-output check: nothing is left once white space is trimmed.
inline bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

/// `text` with the ASCII capitals A-Z made small; every other byte unchanged.
std::string ascii_lowercase(std::string_view text);

/// `text` between quotation marks, with a backslash before each quotation
/// mark and each backslash inside it.
std::string quoted(std::string_view text);

}  // namespace harness
