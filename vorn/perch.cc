#include "vorn/perch.h"

#include <dirent.h>
#include <fcntl.h>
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

// An open directory stream, closed when it goes out of scope.
class DirStream {
 public:
  explicit DirStream(DIR* dir) : dir_(dir) {}
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

bool list_names(DIR* dir, const std::string& path, std::vector<std::string>* names, std::string* err) {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno == 0) return true;
      *err = sys_error("readdir", path, errno);
      return false;
    }
    if (entry->d_name[0] != '.') names->emplace_back(entry->d_name);
  }
}

// The record of the ready perch `name` if it carries `session_id`.
std::optional<Perch> matching_perch(int vornery_fd, const std::string& name, std::string_view session_id) {
  struct stat st;
  if (retry_eintr([&] { return ::fstatat(vornery_fd, (name + "/ready").c_str(), &st, 0); }) != 0) return std::nullopt;
  std::string text;
  std::string ignored;
  if (read_file_at(vornery_fd, name + "/info.json", kMaxInfoBytes, &text, &ignored) != ReadStatus::kOk)
    return std::nullopt;
  const std::optional<JsonFields> info = JsonFields::parse(text);
  if (!info) return std::nullopt;
  const std::string* id = info->string_member("session_id");
  if (id == nullptr || *id != session_id) return std::nullopt;
  const std::string* mode = info->string_member("mode");
  return Perch{name, mode != nullptr ? *mode : std::string()};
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
  UniqueFd fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) {
    if (errno == ENOENT) return true;
    *err = sys_error("open", path, errno);
    return false;
  }
  DirStream dir(::fdopendir(fd.get()));
  if (dir.get() == nullptr) {
    *err = sys_error("fdopendir", path, errno);
    return false;
  }
  fd.release();  // now owned by the stream

  std::vector<std::string> names;
  if (!list_names(dir.get(), path, &names, err)) return false;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    *perch = matching_perch(::dirfd(dir.get()), name, session_id);
    if (*perch) return true;
  }
  return true;
}

}  // namespace vorn
