#include "vorn/perch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "vorn/file_io.h"
#include "vorn/json_fields.h"
#include "vorn/unique_fd.h"

namespace vorn {
namespace {

// A perch record is a few hundred bytes; a huge one is not a record.
constexpr std::size_t kMaxInfoBytes = 64 << 10;

// Whether the entry `name` of `vornery` is a ready perch carrying
// `session_id`; if so, `*perch` is its record. An entry without a `ready`
// marker (a plain file included) or with a record that is missing or
// malformed is not a perch; a marker or record that is there but cannot be
// read is an error, not "no perch": the change would go unannounced.
bool matching_perch(const std::string& vornery, const std::string& name, std::string_view session_id,
                    std::optional<Perch>* perch, std::string* err) {
  perch->reset();
  const std::string dir = join_path(vornery, name);
  const std::string ready = join_path(dir, "ready");
  struct stat st;
  if (retry_eintr([&] { return ::stat(ready.c_str(), &st); }) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    *err = sys_error("stat", ready, errno);
    return false;
  }
  std::optional<JsonFields> info;
  if (!read_json_record(join_path(dir, "info.json"), kMaxInfoBytes, &info, err)) return false;
  if (!info) return true;
  const std::string* id = info->string_member("session_id");
  if (id == nullptr || *id != session_id) return true;
  const std::string* mode = info->string_member("mode");
  *perch = Perch{name, mode != nullptr ? *mode : std::string()};
  return true;
}

}  // namespace

std::string vornery_dir(const std::string& home) { return join_path(home, "vornery"); }

std::string perch_dir(const std::string& home, std::string_view name) {
  return join_path(vornery_dir(home), name);
}

bool resolve_perch(const std::string& home, std::string_view session_id, std::optional<Perch>* perch,
                   std::string* err) {
  perch->reset();
  if (session_id.empty()) return true;
  const std::string path = vornery_dir(home);
  std::vector<std::string> names;
  if (!list_directory(path, &names, err)) return false;
  std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!matching_perch(path, name, session_id, perch, err)) return false;
    if (*perch) return true;
  }
  return true;
}

}  // namespace vorn
