/*
 * Builds and raises case failures. `fail` wraps a message in `CaseFailure`. `debug_form` renders
 * texts and numbers for equality reports, and `fail_eq` joins the message and both rendered values
 * into one three-line report before failing.
 */
#include "harness/check.h"

#include <cstdio>

namespace harness {

void fail(std::string message) { throw CaseFailure(std::move(message)); }

namespace detail {

std::string debug_form(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_form(std::int64_t value) { return std::to_string(value); }

void fail_eq(std::string_view message, const std::string& left, const std::string& right) {
  std::string text = "assertion `left == right` failed";
  // An empty message drops the colon as well, leaving just the bare assertion line.
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  text += "\n  left: " + left + "\n right: " + right;
  fail(std::move(text));
}

}  // namespace detail
}  // namespace harness
