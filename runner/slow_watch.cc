/*
 * Keeps the start times of running cases in a map shared, under one mutex, with a background
 * thread. That thread wakes periodically and prints one notice for each case that has run past the
 * threshold, then forgets the case. started and finished may be called from any thread; the
 * destructor stops the watcher and joins it.
 */
#include "runner/slow_watch.h"

#include <algorithm>

namespace runner {

// thread_ is the last member, so everything watch() touches is built before the thread starts.
SlowCaseWatch::SlowCaseWatch(std::string_view hint, std::FILE* out, std::chrono::milliseconds threshold)
    : hint_(hint), out_(out), threshold_(threshold), thread_([this] { watch(); }) {}

SlowCaseWatch::~SlowCaseWatch() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SlowCaseWatch::started(std::string_view name) {
  const std::lock_guard<std::mutex> hold(mutex_);
  // Starting a name that is already tracked restarts its clock.
  running_[std::string(name)] = Clock::now();
}

void SlowCaseWatch::finished(std::string_view name) {
  const std::lock_guard<std::mutex> hold(mutex_);
  running_.erase(std::string(name));
}

void SlowCaseWatch::watch() {
  // Often enough to tell within a second of the threshold, or within a tenth
  // of a short one.
  const auto period = std::min<std::chrono::milliseconds>(std::chrono::seconds(1), threshold_ / 10 + std::chrono::milliseconds(1));
  std::unique_lock<std::mutex> hold(mutex_);
  while (!done_) {
    wake_.wait_for(hold, period);
    const auto now = Clock::now();
    for (auto it = running_.begin(); it != running_.end();) {
      if (now - it->second < threshold_) {
        ++it;
        continue;
      }
      std::string line = "test " + it->first + " has been running for over 60 seconds";
      if (!hint_.empty()) line += " " + hint_;
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), out_);
      std::fflush(out_);
      // Erasing the entry means the case is told once, and its later finished does nothing.
      it = running_.erase(it);
    }
  }
}

}  // namespace runner
