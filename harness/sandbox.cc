/*
 * Creates a "home" directory with mode 0700 under the directory that parent_ holds, calling fail
 * with the system error if mkdir fails. On destruction it keeps the parent when keep_ is set, or
 * else removes it and prints a note for each leftover.
 */
#include "harness/sandbox.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "harness/check.h"
#include "harness/text.h"
#include "runner/capture.h"
#include "runner/utf8.h"

namespace harness {

Sandbox::Sandbox() : parent_("vorn-acceptance-"), path_(parent_.path() / "home") {
  if (::mkdir(path_.c_str(), 0700) != 0) {
    // errno is saved first because building the message could change it.
    const int err = errno;
    fail("mkdir " + path_.string() + ": " + std::strerror(err));
  }
}

Sandbox::~Sandbox() {
  if (keep_) {
    parent_.keep();
    return;
  }
  for (const process::Leftover& left : parent_.remove()) {
    runner::eprint("note: sandbox left behind: " + runner::utf8_lossy(left.path) + ": " + left.reason + "\n");
  }
}

}  // namespace harness
