// The line that tells a user on a terminal why a run waits: once a request
// has been waiting to be sent again for more than 2 s (a passing fault, see
// sdk/http/retry.h), standard error shows what the service answered and
// when the request goes out again, rewritten in place like the offering
// list's progress line, and erased when the request has its outcome.
// Scripts never see it: it is installed only when standard error is a
// terminal that does not carry the trace.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "sdk/http/retry.h"

namespace plugin::commands {

// How long a request waits to be sent again before the line shows.
inline constexpr auto kRetryLineDelay = std::chrono::seconds(2);

// The text of the line for one wait: "The resource catalog answered 503
// Service Unavailable; trying again in 4 s (attempt 3)".
std::string RetryLineText(const sdk::http::RetryWait& wait);

class RetryLine final : public sdk::http::RetryWatcher {
 public:
  using Clock = std::chrono::steady_clock;
  // `write` puts bytes on standard error; `now` is the clock (tests give
  // their own).
  explicit RetryLine(std::function<void(std::string_view)> write,
                     std::function<Clock::time_point()> now = Clock::now);
  ~RetryLine() override;

  void Waiting(const sdk::http::RetryWait& wait) override;
  void Resuming() override {}
  void Done(bool answered) override;

 private:
  std::function<void(std::string_view)> write_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  // The requests (one per thread at a time) whose line shows.
  std::set<std::thread::id> showing_;
  size_t width_ = 0;  // of the widest text drawn since the line was erased
};

// Makes `line` the process's watcher of retries while the scope lives.
class ScopedRetryLine {
 public:
  explicit ScopedRetryLine(RetryLine* line) : line_(line) {
    if (line_) sdk::http::SetRetryWatcher(line_);
  }
  ~ScopedRetryLine() {
    if (line_) sdk::http::SetRetryWatcher(nullptr);
  }
  ScopedRetryLine(const ScopedRetryLine&) = delete;
  ScopedRetryLine& operator=(const ScopedRetryLine&) = delete;

 private:
  RetryLine* line_;
};

}  // namespace plugin::commands
