#include "vorn/sentinel.h"

#include <fcntl.h>

#include "vorn/file_io.h"
#include "vorn/json_fields.h"

namespace vorn {
namespace {

// A real sentinel is a few dozen bytes; anything past this is not one.
constexpr std::size_t kMaxSentinelBytes = 64 << 10;

}  // namespace

std::optional<Semver> read_sentinel(const std::string& home, std::string* warning) {
  const std::string path = join_path(home, kSentinelName);
  std::string text;
  switch (read_file_at(AT_FDCWD, path, kMaxSentinelBytes, &text, warning)) {
    case ReadStatus::kOk:
      break;
    case ReadStatus::kMissing:
    case ReadStatus::kTooLarge:
    case ReadStatus::kError:
      return std::nullopt;
  }
  const std::optional<JsonFields> fields = JsonFields::parse(text);
  if (!fields) return std::nullopt;
  const std::string* version = fields->string_member("version");
  if (version == nullptr) return std::nullopt;
  return Semver::parse(*version);
}

std::string sentinel_text(const Semver& version) { return "{\"version\":\"" + version.text() + "\"}"; }

bool write_sentinel(const std::string& home, const Semver& version, std::string* err) {
  // Not synced to disk: losing the newest sentinel to a crash costs at most
  // one repeated notice (the spool row was durably committed first) or one
  // silent first-install pass; an fsync here would slow every rewrite for it.
  return replace_file_atomically(home, kSentinelName, sentinel_text(version), err);
}

}  // namespace vorn
