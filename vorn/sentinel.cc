#include "vorn/sentinel.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "vorn/json_fields.h"
#include "vorn/unique_fd.h"

namespace vorn {
namespace {

// A real sentinel is a few dozen bytes; anything past this is not one.
constexpr std::size_t kMaxSentinelBytes = 64 << 10;

}  // namespace

bool read_sentinel(const std::string& home, std::optional<Semver>* version, std::string* err) {
  version->reset();
  const std::string path = join_path(home, kSentinelName);
  std::optional<JsonFields> fields;
  if (!read_json_record(path, kMaxSentinelBytes, &fields, err)) return false;
  if (!fields) return true;
  const std::string* recorded = fields->string_member("version");
  if (recorded != nullptr) *version = Semver::parse(*recorded);
  return true;
}

std::string sentinel_text(const Semver& version) { return "{\"version\":\"" + version.text() + "\"}"; }

bool sentinel_fits(const Semver& version, std::string* err) {
  const std::size_t size = sentinel_text(version).size();
  if (size <= kMaxSentinelBytes) return true;
  *err = "the version is too long to record: its sentinel would take " + std::to_string(size) +
         " bytes, and only " + std::to_string(kMaxSentinelBytes) + " are read back";
  return false;
}

bool stage_sentinel(const std::string& home, const Semver& version, StagedFile* staged, std::string* err) {
  // Not synced to disk: losing the newest sentinel to a crash costs at most
  // one repeated notice (the spool row was durably committed first) or one
  // silent first-install pass; an fsync here would slow every rewrite for it.
  return sentinel_fits(version, err) && staged->stage(home, kSentinelName, sentinel_text(version), err);
}

bool remove_stale_sentinel_temporaries(const std::string& home, std::string* err) {
  std::vector<std::string> names;
  if (!list_directory(home, &names, err)) return false;
  const std::string prefix = std::string(kSentinelName).append(kTemporaryInfix);
  for (const std::string& name : names) {
    if (!name.starts_with(prefix)) continue;
    const std::string path = join_path(home, name);
    if (retry_eintr([&] { return ::unlink(path.c_str()); }) != 0 && errno != ENOENT) {
      *err = sys_error("unlink", path, errno);
      return false;
    }
  }
  return true;
}

bool write_sentinel(const std::string& home, const Semver& version, std::string* err) {
  StagedFile staged;
  return stage_sentinel(home, version, &staged, err) && staged.commit(err);
}

}  // namespace vorn
