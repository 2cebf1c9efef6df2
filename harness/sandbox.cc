#include "harness/sandbox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "harness/check.h"

namespace harness {

Sandbox::Sandbox() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::filesystem::path base = tmpdir && *tmpdir ? std::filesystem::path(tmpdir) : "/tmp";
  if (base.is_relative()) {
    std::error_code ec;
    base = std::filesystem::absolute(base, ec);
    if (ec) fail("getcwd: " + ec.message());
  }
  std::string pattern = (base / "vorn-acceptance-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    const int err = errno;
    fail("mkdtemp " + pattern + ": " + std::strerror(err));
  }
  path_ = buffer.data();
}

Sandbox::~Sandbox() {
  if (keep_) return;
  // A sandbox that cannot be removed is left behind; the case result stands.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace harness
