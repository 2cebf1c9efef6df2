#pragma once

// What a running case hands to the runner besides passing or failing. Each
// call applies to the case that runs on the calling thread; outside a case
// `eprint` writes to standard error and the others do nothing.

#include <string>
#include <string_view>

namespace runner {

/// Writes `text` to the case's captured output (its standard error when
/// output is not captured).
void eprint(std::string_view text);

/// Adds a block of text that the reports show after the failure message,
/// only when the case fails (a reproduction, the state it left).
void add_failure_detail(std::string text);

/// Which output of something the case ran an attachment is.
enum class Stream { kStdout, kStderr };

/// Attaches output of something the case ran; when the case fails, the
/// JUnit report shows it (bounded) as <system-out> or <system-err>.
void attach_output(Stream stream, std::string_view bytes);

/// While alive, the clock of the running case stands still: time spent
/// waiting for a shared resource is not the case's own time.
class ExcludedTime {
 public:
  ExcludedTime();
  ~ExcludedTime();
  ExcludedTime(const ExcludedTime&) = delete;
  ExcludedTime& operator=(const ExcludedTime&) = delete;

 private:
  long long start_ns_;
};

}  // namespace runner
