#include "vorn/json_fields.h"

#include <cstddef>
#include <fcntl.h>

#include <nlohmann/json.hpp>

#include "vorn/file_io.h"

namespace vorn {

// Receives the parser's events and records the scalar members at depth 1.
class JsonFieldsCollector final : public nlohmann::json::json_sax_t {
 public:
  explicit JsonFieldsCollector(JsonFields* fields) : fields_(fields) {}

  bool null() override { return value(JsonFields::Value()); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t) override { return value(JsonFields::Value()); }
  bool number_unsigned(number_unsigned_t) override { return value(JsonFields::Value()); }
  bool number_float(number_float_t, const string_t&) override { return value(JsonFields::Value()); }
  bool string(string_t& v) override { return value(std::move(v)); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(); }
  // An array, like a scalar, as the whole document ends the parse at once.
  bool start_array(std::size_t) override { return depth_ > 0 && open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ == 1) key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

 private:
  bool value(JsonFields::Value v) {
    if (depth_ == 0) return false;  // a scalar as the whole document
    if (depth_ == 1) fields_->members_[key_] = std::move(v);
    return true;
  }
  bool open() {
    // A container as a member's value: the member is there, but not a scalar.
    if (depth_ == 1) fields_->members_[key_] = JsonFields::Value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  JsonFields* fields_;
  std::size_t depth_ = 0;
  std::string key_;
};

std::optional<JsonFields> JsonFields::parse(std::string_view text) {
  // JSON never holds a raw NUL, but the parser would take one as the end.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  JsonFields fields;
  JsonFieldsCollector collector(&fields);
  try {
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &collector)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return fields;
}

const std::string* JsonFields::string_member(std::string_view key) const {
  const auto it = members_.find(key);
  return it == members_.end() ? nullptr : std::get_if<std::string>(&it->second);
}

bool JsonFields::is_true(std::string_view key) const {
  const auto it = members_.find(key);
  if (it == members_.end()) return false;
  const bool* b = std::get_if<bool>(&it->second);
  return b != nullptr && *b;
}

bool read_json_record(const std::string& path, std::size_t max_bytes, std::optional<JsonFields>* fields,
                      std::string* err) {
  fields->reset();
  std::string text;
  switch (read_file_at(AT_FDCWD, path, max_bytes, &text, err)) {
    case ReadStatus::kOk:
      *fields = JsonFields::parse(text);
      return true;
    case ReadStatus::kMissing:
    case ReadStatus::kTooLarge:
      return true;
    case ReadStatus::kError:
      return false;
  }
  return false;
}

}  // namespace vorn
