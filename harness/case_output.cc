// Where a case's printed text goes: the running case's capture buffer, or
// the process's standard error.

#include "harness/case_output.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "harness/runner_capture.h"

namespace harness {
namespace {

thread_local std::string* current_capture = nullptr;

// Uncaptured cases run side by side; one write at a time keeps each piece of
// text whole on the terminal.
constinit std::mutex stderr_mutex;

}  // namespace

CaptureScope::CaptureScope(std::string& buffer) : previous_(current_capture) { current_capture = &buffer; }

CaptureScope::~CaptureScope() { current_capture = previous_; }

void case_eprint(std::string_view text) {
  if (current_capture != nullptr) {
    current_capture->append(text);
    return;
  }
  const std::lock_guard<std::mutex> hold(stderr_mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace harness
