#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace harness {

/// What a failed check raises: one message, ending the case at once. Nothing
/// inside a case catches it; the runner records the case as failed.
class CaseFailure : public std::exception {
 public:
  explicit CaseFailure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

/// Ends the current case with `message`.
[[noreturn]] void fail(std::string message);

namespace detail {
template <class... Parts>
std::string concat(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

/// The form in which an equality failure shows a value: texts quoted with
/// their control characters, quotes and backslashes escaped, so that white
/// space differences are visible; numbers as they are.
std::string debug_form(std::string_view text);
inline std::string debug_form(const std::string& text) { return debug_form(std::string_view(text)); }
inline std::string debug_form(const char* text) { return debug_form(std::string_view(text)); }
std::string debug_form(std::int64_t value);
inline std::string debug_form(int value) { return debug_form(static_cast<std::int64_t>(value)); }

[[noreturn]] void fail_eq(std::string_view message, const std::string& left, const std::string& right);
}  // namespace detail

/// Plain check: when `ok` is false the case fails with the parts written one
/// after the other (anything with an `operator<<`). The message is formed only
/// on failure.
template <class... Parts>
void check(bool ok, const Parts&... parts) {
  if (!ok) fail(detail::concat(parts...));
}

/// Equality check: when `left != right` the case fails with
///   assertion `left == right` failed: MESSAGE
///     left: LEFT
///    right: RIGHT
/// showing both values in debug form, the first operand first.
template <class L, class R>
void check_eq(const L& left, const R& right, std::string_view message) {
  if (!(left == right)) detail::fail_eq(message, detail::debug_form(left), detail::debug_form(right));
}

/// The standard report of a required value that was absent.
inline constexpr std::string_view kAbsentValue = "required value was absent";

/// Required value: returns the value, or ends the case with `message`.
template <class T>
T require(std::optional<T> value, std::string_view message = kAbsentValue) {
  if (!value) fail(std::string(message));
  return std::move(*value);
}

}  // namespace harness
