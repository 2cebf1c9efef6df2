#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn {

/// The top-level members of a JSON object, as far as this tool reads them:
/// string and boolean values are kept, any other value is known only to be
/// there. When a key repeats, its last value counts.
class JsonFields {
 public:
  /// The fields of `text`, or nullopt unless `text` as a whole is one valid
  /// JSON object in UTF-8 (a leading byte-order mark is allowed). Nested values are checked but never built in memory, and
  /// no depth of nesting exhausts the stack.
  static std::optional<JsonFields> parse(std::string_view text);

  /// The value of member `key` if it is a string, else nullptr.
  const std::string* string_member(std::string_view key) const;

  /// Whether member `key` is the boolean true.
  bool is_true(std::string_view key) const;

 private:
  friend class JsonFieldsCollector;
  using Value = std::variant<std::monostate, bool, std::string>;
  std::map<std::string, Value, std::less<>> members_;
};

/// Reads the small JSON record at `path` (at most `max_bytes` bytes) into
/// `*fields`: nullopt when the file is missing, larger than that, or not a
/// JSON object, which is to say when there is no record to go by. Fails,
/// with the failed call in `*err`, when the file is there but cannot be
/// read, a FIFO or a directory in its place included.
bool read_json_record(const std::string& path, std::size_t max_bytes, std::optional<JsonFields>* fields,
                      std::string* err);

}  // namespace vorn
