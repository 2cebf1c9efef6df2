/*
 * Leaves a marker file in a live perch's companion `<name>-psyche` directory without starting any
 * process; non-live perches and an absent companion count as success.
 */
#include "vorn/echo_commune.h"

#include <sys/stat.h>

#include <cerrno>

#include "vorn/file_io.h"
#include "vorn/unique_fd.h"

namespace vorn {

bool spawn_echo_commune_if_live(const std::string& home, const Perch& perch, std::string* err) {
  if (perch.mode != "live") return true;
  const std::string companion = perch_dir(home, perch.name + "-psyche");
  struct stat st;
  if (retry_eintr([&] { return ::stat(companion.c_str(), &st); }) != 0) {
    if (errno == ENOENT) return true;
    *err = sys_error("stat", companion, errno);
    return false;
  }
  // A companion path that exists but is not a directory is skipped, also as success.
  if (!S_ISDIR(st.st_mode)) return true;
  return touch_file(join_path(companion, kMoreDoneMarker), err);
}

}  // namespace vorn
