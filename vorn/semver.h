#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

/// A version in Semantic Versioning 2.0.0 form:
/// MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].
class Semver {
 public:
  /// The version `text` stands for, or nullopt unless the whole text is a
  /// valid SemVer 2.0.0 version (no leading zeros in numeric parts, no empty
  /// identifiers, no surrounding white space, no "v" prefix).
  static std::optional<Semver> parse(std::string_view text);

  /// The text the version was parsed from, build metadata included. It holds
  /// only ASCII letters, digits, '.', '-' and '+', so it needs no escaping in
  /// JSON or XML.
  const std::string& text() const { return text_; }

 private:
  Semver() = default;
  friend int compare_precedence(const Semver& a, const Semver& b);

  std::string text_;
  std::string major_, minor_, patch_;
  std::vector<std::string> prerelease_;
};

/// Orders two versions by SemVer 2.0.0 precedence (§11): negative when `a`
/// comes before `b`, zero when they have the same precedence (build metadata
/// is ignored), positive otherwise. Numbers of any length compare by value.
int compare_precedence(const Semver& a, const Semver& b);

}  // namespace vorn
