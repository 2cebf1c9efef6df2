#include "process/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "process/fd.h"

namespace process {
namespace {

constexpr int kOwnerAll = 0700;

std::string failed(const char* call, int err) { return std::string(call) + ": " + std::strerror(err); }

/// Where a directory sits: its file system and its mount. `mount` is 0 when
/// the kernel cannot tell, and then only the device is compared.
struct Place {
  dev_t dev = 0;
  std::uint64_t mount = 0;
  ino_t ino = 0;
  bool is_dir = false;
};

/// `name` in `dir` (the directory itself for an empty name), links not
/// followed. False with errno set when it cannot be examined.
bool examine(int dir, const char* name, Place& place) {
  struct statx info {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
  if (::statx(dir, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &info) != 0) return false;
  place.dev = makedev(info.stx_dev_major, info.stx_dev_minor);
  place.mount = (info.stx_mask & STATX_MNT_ID) ? info.stx_mnt_id : 0;
  place.ino = info.stx_ino;
  place.is_dir = S_ISDIR(info.stx_mode);
  return true;
}

bool same_mount(const Place& a, const Place& b) { return a.dev == b.dev && a.mount == b.mount; }

/// Detaches the mount whose root is `name` in `dir`. The name is reached
/// through a descriptor, so a path of any length works.
bool detach(int dir, const char* name, int& err) {
  const Fd target(::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!target.valid()) {
    err = errno;
    return false;
  }
  const std::string through = "/proc/self/fd/" + std::to_string(target.get());
  if (::umount2(through.c_str(), MNT_DETACH) != 0) {
    err = errno;
    return false;
  }
  return true;
}

/// Opens directory `name` in `dir` for reading, giving it back its owner's
/// permissions when they were taken away (read to list it, search to reach
/// its entries, write to remove them).
Fd open_directory(int dir, const char* name) {
  Fd child(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The entry was examined as a directory just before, so fchmodat, which
  // follows links, meets no link here.
  if (!child.valid() && errno == EACCES && ::fchmodat(dir, name, kOwnerAll, 0) == 0) {
    child.reset(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  struct stat info {};
  if (child.valid() && ::fstat(child.get(), &info) == 0 && (info.st_mode & kOwnerAll) != kOwnerAll) {
    // Not the owner: the removal goes as far as the permissions allow.
    (void)::fchmod(child.get(), (info.st_mode & 07777) | kOwnerAll);
  }
  return child;
}

/// Removes the entries that are not directories; descends into none.
class Remover {
 public:
  explicit Remover(std::filesystem::path root) : root_(std::move(root)) {}

  std::vector<Leftover> run() {
    Fd top = open_directory(AT_FDCWD, root_.c_str());
    if (!top.valid()) {
      const int err = errno;
      if (err == ENOENT) return {};
      // A link or a file where the directory was: remove the entry itself.
      if ((err == ELOOP || err == ENOTDIR) && ::unlink(root_.c_str()) == 0) return {};
      leave(root_.string(), failed("open", err));
      return take();
    }
    if (!examine(top.get(), "", root_place_)) {
      leave(root_.string(), failed("statx", errno));
      return take();
    }
    empty_tree(std::move(top));
    if (::rmdir(root_.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY) {
      leave(root_.string(), failed("rmdir", errno));
    }
    return take();
  }

 private:
  struct Level {
    std::string name;  ///< in the parent; empty for the root
    ino_t ino;
  };

  std::string path_of(std::string_view name) const {
    std::string path = root_.string();
    for (std::size_t i = 1; i < levels_.size(); ++i) path += "/" + levels_[i].name;
    if (!name.empty()) path += "/" + std::string(name);
    return path;
  }

  void leave(std::string path, std::string reason) {
    if (named_.insert(path).second) left_.push_back({std::move(path), std::move(reason)});
  }

  std::vector<Leftover> take() { return std::move(left_); }

  /// Depth first with one directory open at a time: going down opens the
  /// child by name, going up opens ".." and checks that it is the directory
  /// it came from.
  void empty_tree(Fd top) {
    Fd current = std::move(top);
    levels_.push_back({"", root_place_.ino});
    while (true) {
      Fd child = step_down(current.get());
      if (child.valid()) {
        current = std::move(child);
        continue;
      }
      if (levels_.size() == 1) return;
      const Level done = levels_.back();
      levels_.pop_back();
      Fd parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      Place place;
      if (!parent.valid() || !examine(parent.get(), "", place) || place.ino != levels_.back().ino ||
          !same_mount(place, root_place_)) {
        leave(path_of(done.name), "moved away while being removed");
        return;
      }
      current = std::move(parent);
      if (::unlinkat(current.get(), done.name.c_str(), AT_REMOVEDIR) != 0) {
        const int err = errno;
        // Not empty: what kept it is named already.
        if (err != ENOTEMPTY) leave(path_of(done.name), failed("unlinkat", err));
        given_up_.insert(done.ino);
      }
    }
  }

  /// Unlinks every entry of `dir` that is not a directory, and returns the
  /// first subdirectory still to empty, opened; an invalid Fd when none is
  /// left.
  Fd step_down(int dir) {
    Fd listing(::dup(dir));
    DIR* stream = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (stream == nullptr) {
      leave(path_of(""), failed("fdopendir", errno));
      return Fd();
    }
    listing.release();
    const std::unique_ptr<DIR, int (*)(DIR*)> owned(stream, ::closedir);
    ::rewinddir(stream);
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) {
        if (errno != 0) leave(path_of(""), failed("readdir", errno));
        return Fd();
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      Place place;
      if (!examine(dir, name, place)) {
        if (errno != ENOENT) leave(path_of(name), failed("statx", errno));
        continue;
      }
      if (!place.is_dir) {
        if (::unlinkat(dir, name, 0) == 0 || errno == ENOENT) continue;
        leave(path_of(name), failed("unlinkat", errno));
        continue;
      }
      if (given_up_.count(place.ino)) continue;
      if (!same_mount(place, root_place_)) {
        int err = 0;
        // Detached, the directory underneath shows at the same name: look again.
        if (detach(dir, name, err)) {
          ::rewinddir(stream);
          continue;
        }
        leave(path_of(name), "a mount point, not descended into (umount2: " + std::string(std::strerror(err)) + ")");
        given_up_.insert(place.ino);
        continue;
      }
      Fd child = open_directory(dir, name);
      if (!child.valid()) {
        leave(path_of(name), failed("openat", errno));
        given_up_.insert(place.ino);
        continue;
      }
      levels_.push_back({name, place.ino});
      return child;
    }
  }

  std::filesystem::path root_;
  Place root_place_;
  std::vector<Level> levels_;
  std::set<ino_t> given_up_;
  std::set<std::string> named_;
  std::vector<Leftover> left_;
};

}  // namespace

std::vector<Leftover> remove_tree(const std::filesystem::path& root) { return Remover(root).run(); }

}  // namespace process
