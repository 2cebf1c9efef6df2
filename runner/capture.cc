// Where a case's printed text, failure details and attachments go: the
// record of the case running on this thread.

#include "runner/capture.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "runner/capture_context.h"

namespace runner {
namespace {

struct CaseContext {
  CaseResult* result = nullptr;
  bool capture = false;
  std::chrono::nanoseconds* excluded = nullptr;
};

thread_local CaseContext current;

// Uncaptured cases run side by side; one write at a time keeps each piece of
// text whole on the terminal.
constinit std::mutex stderr_mutex;

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CaseContextScope::CaseContextScope(CaseResult& result, bool capture, std::chrono::nanoseconds& excluded) {
  current = CaseContext{&result, capture, &excluded};
}

CaseContextScope::~CaseContextScope() { current = CaseContext{}; }

void eprint(std::string_view text) {
  if (current.result != nullptr && current.capture) {
    current.result->output.append(text);
    return;
  }
  const std::lock_guard<std::mutex> hold(stderr_mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void add_failure_detail(std::string text) {
  if (current.result != nullptr) current.result->details.push_back(std::move(text));
}

void attach_output(Stream stream, std::string_view bytes) {
  if (current.result == nullptr) return;
  std::string& target = stream == Stream::kStdout ? current.result->attached_stdout : current.result->attached_stderr;
  target.append(bytes);
}

ExcludedTime::ExcludedTime() : start_ns_(now_ns()) {}

ExcludedTime::~ExcludedTime() {
  if (current.excluded != nullptr) *current.excluded += std::chrono::nanoseconds(now_ns() - start_ns_);
}

}  // namespace runner
