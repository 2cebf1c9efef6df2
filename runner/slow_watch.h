#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace runner {

/// libtest's threshold for telling that a case is taking long.
inline constexpr std::chrono::milliseconds kSlowCase = std::chrono::seconds(60);

/// Tells on `out`, once per case, when a case has been running for longer
/// than `threshold`: libtest's line "test NAME has been running for over 60
/// seconds", then " HINT" when the suite gives a hint (how to bound a case,
/// say). Watches from a thread of its own until it is destroyed.
class SlowCaseWatch {
 public:
  SlowCaseWatch(std::string_view hint, std::FILE* out = stderr, std::chrono::milliseconds threshold = kSlowCase);
  ~SlowCaseWatch();
  SlowCaseWatch(const SlowCaseWatch&) = delete;
  SlowCaseWatch& operator=(const SlowCaseWatch&) = delete;

  void started(std::string_view name);
  void finished(std::string_view name);

 private:
  using Clock = std::chrono::steady_clock;
  void watch();

  std::string hint_;
  std::FILE* out_;
  std::chrono::milliseconds threshold_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, Clock::time_point> running_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace runner
