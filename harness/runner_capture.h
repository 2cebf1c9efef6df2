#pragma once

#include <string>

namespace harness {

/// While alive, sends what `case_eprint` writes on this thread into `buffer`
/// instead of the process's standard error. Scopes nest: destruction puts
/// back whatever the thread did before. Text written by other threads, such
/// as threads a case starts itself, is not captured.
class CaptureScope {
 public:
  explicit CaptureScope(std::string& buffer);
  ~CaptureScope();
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

 private:
  std::string* previous_;
};

}  // namespace harness
