/*
 * Parses SemVer strings and orders them by precedence. parse peels off build metadata at the first
 * '+', then the pre-release at the first '-' of what remains, and then requires exactly three
 * numeric core parts. Numbers stay as decimal strings, so they can have any length.
 * compare_precedence, a friend of Semver, compares the core parts and then the pre-release
 * identifiers; build metadata is only validated and kept in the text.
 */
#include "vorn/semver.h"

#include <algorithm>

namespace vorn {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Uses plain ASCII ranges, so the result does not depend on the locale.
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// A numeric part: digits only, and no leading zero unless it is "0".
bool is_numeric_part(std::string_view s) {
  return !s.empty() && all_digits(s) && (s.size() == 1 || s[0] != '0');
}

// Splits `s` at every '.'; an empty `s` gives one empty piece.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t dot = s.find('.');
    pieces.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return pieces;
    s.remove_prefix(dot + 1);
  }
}

bool valid_identifiers(const std::vector<std::string_view>& ids, bool prerelease) {
  for (std::string_view id : ids) {
    if (id.empty()) return false;
    for (char c : id)
      if (!is_identifier_char(c)) return false;
    // Build identifiers may have leading zeros; numeric pre-release ones not.
    if (prerelease && all_digits(id) && !is_numeric_part(id)) return false;
  }
  return true;
}

// Compares two numbers written in decimal without leading zeros.
int compare_numbers(std::string_view a, std::string_view b) {
  // Relies on parse having rejected leading zeros, so a longer number is the larger one: "9" <
  // "10" by size alone. Strings of equal length compare digit by digit, the same way their values
  // do.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) return compare_numbers(a, b);
  // Numeric identifiers sort before alphanumeric ones; two alphanumeric ones compare by ASCII, so
  // "B" < "a".
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<Semver> Semver::parse(std::string_view text) {
  std::string_view rest = text;
  std::string_view build;
  // The first '+' ends the version proper, so a second '+' lands in the build and fails the
  // identifier check.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    if (!valid_identifiers(split_dots(build), /*prerelease=*/false)) return std::nullopt;
  }
  std::string_view prerelease;
  // The core has no '-', so the first one starts the pre-release and any later ones belong to it,
  // as in "1.0.0-x-y-z". A leading '-' leaves an empty core, which fails the count of three.
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    prerelease = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
  }
  const std::vector<std::string_view> core = split_dots(rest);
  if (core.size() != 3) return std::nullopt;
  for (std::string_view part : core)
    if (!is_numeric_part(part)) return std::nullopt;

  Semver version;
  // Tests for the dash rather than for an empty pre-release, so "1.2.3-" splits into one empty
  // identifier and is rejected.
  if (dash != std::string_view::npos) {
    const std::vector<std::string_view> ids = split_dots(prerelease);
    if (!valid_identifiers(ids, /*prerelease=*/true)) return std::nullopt;
    version.prerelease_.assign(ids.begin(), ids.end());
  }
  version.text_ = text;
  version.major_ = core[0];
  version.minor_ = core[1];
  version.patch_ = core[2];
  return version;
}

int compare_precedence(const Semver& a, const Semver& b) {
  if (int c = compare_numbers(a.major_, b.major_)) return c;
  if (int c = compare_numbers(a.minor_, b.minor_)) return c;
  if (int c = compare_numbers(a.patch_, b.patch_)) return c;
  // A pre-release comes before the release it leads up to.
  if (a.prerelease_.empty() || b.prerelease_.empty())
    return a.prerelease_.empty() == b.prerelease_.empty() ? 0 : (a.prerelease_.empty() ? 1 : -1);
  const std::size_t n = std::min(a.prerelease_.size(), b.prerelease_.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int c = compare_identifiers(a.prerelease_[i], b.prerelease_[i])) return c;
  // When the common prefix is equal, the longer list comes later: "alpha" < "alpha.1".
  if (a.prerelease_.size() == b.prerelease_.size()) return 0;
  return a.prerelease_.size() < b.prerelease_.size() ? -1 : 1;
}

}  // namespace vorn
