#pragma once

#include <memory>
#include <string>

#include "runner/reporter.h"

namespace runner {

/// libtest's deprecated --logfile: one "ok NAME", "failed NAME" or
/// "ignored NAME" line per finished case, in the order they finished, written
/// at the end of the run to `path` as a `ReportFile`. Warns on standard
/// error that the option is deprecated, as libtest does, and checks the path
/// now (emptying a regular file there); throws `std::runtime_error` naming
/// it when it cannot be written.
std::unique_ptr<Reporter> make_logfile_reporter(const std::string& path);

}  // namespace runner
