// The retrying transport: sends a request again when it met a passing fault
// and sending it again cannot do anything twice, so that one busy or
// restarting server does not fail a whole run.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "sdk/common/settings.h"
#include "sdk/http/exchange.h"

namespace sdk::http {

struct RetryPolicy {
  // Attempts in all, the first one included.
  int attempts = 3;
  // The wait before the second attempt (with a quarter either way of
  // jitter, so that workers that met the same fault do not come back
  // together); each later wait doubles it.
  std::chrono::milliseconds backoff{settings::RetryBackoffMs()};
  // A Retry-After header is waited for instead, up to this long.
  std::chrono::milliseconds longest_retry_after{10'000};
  // 429, 502, 503 and 504 are sent again whatever the method, not only for
  // a GET: for requests whose server answers so only when it did not carry
  // them out (a token grant).
  bool statuses_for_every_method = false;
  // When set and true, no further attempt is made and a wait ends early.
  std::shared_ptr<const std::atomic<bool>> cancelled = nullptr;
  // Waits; tests record the waits instead. Empty: the thread sleeps.
  std::function<void(std::chrono::milliseconds)> sleep = nullptr;
};

// Sends through `inner` and sends again, up to the policy's attempts, when
//  - the connection was refused (nothing was sent), whatever the method;
//  - a GET's connection was reset or closed before any answer;
//  - a GET (with `statuses_for_every_method`, any request) was answered
//    429, 502, 503 or 504.
// A request of any other method that was sent is never sent again. The last
// attempt's response or error is returned as it is. Each attempt goes
// through `inner` whole, so a traced inner transport shows every one.
class RetryingTransport final : public Transport {
 public:
  explicit RetryingTransport(std::shared_ptr<Transport> inner, RetryPolicy policy = {});
  Result<Response> RoundTrip(const Request& request) override;

 private:
  void wait(std::chrono::milliseconds delay) const;

  std::shared_ptr<Transport> inner_;
  RetryPolicy policy_;
};

// The wait a Retry-After value asks for: delta-seconds ("120") or an HTTP
// date ("Wed, 21 Oct 2015 07:28:00 GMT", against `now`); nullopt when the
// value is neither. A date in the past asks for no wait.
std::optional<std::chrono::milliseconds> RetryAfterDelay(
    std::string_view value,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace sdk::http
