/*
 * Makes a fresh directory with mkdtemp and removes its tree at most once, through remove() or the
 * destructor; done_, which keep() also sets, stops any second removal.
 */
#include "process/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace process {

TempDir::TempDir(std::string_view prefix, std::filesystem::path parent) {
  if (parent.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    parent = tmpdir && *tmpdir ? std::filesystem::path(tmpdir) : "/tmp";
  }
  if (parent.is_relative()) parent = std::filesystem::absolute(parent);
  std::string pattern = (parent / prefix).string() + "XXXXXX";
  // mkdtemp rewrites the trailing six X in place, so pattern then holds the created path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (!done_) remove_tree(path_);
}

std::vector<Leftover> TempDir::remove() {
  if (done_) return {};
  done_ = true;
  return remove_tree(path_);
}

}  // namespace process
