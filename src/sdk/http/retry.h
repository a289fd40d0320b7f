// The retrying transport: sends a request again when it met a passing fault
// and sending it again cannot do anything twice, so that one busy or
// restarting server does not fail a whole run.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/common/settings.h"
#include "sdk/http/exchange.h"

namespace sdk::http {

struct RetryPolicy {
  // How long the waits between the attempts of one request may add up to;
  // zero: one attempt only.
  std::chrono::milliseconds budget{20'000};
  // At most this many attempts in all, the first one included; 0: as many
  // as the budget allows.
  int attempts = 0;
  // The wait before the second attempt; each later wait doubles it, up to
  // `longest_wait`. Each wait gets a quarter either way of jitter, so that
  // workers that met the same fault do not come back together.
  std::chrono::milliseconds backoff{settings::RetryBackoffMs()};
  std::chrono::milliseconds longest_wait{5'000};
  // Who is asked: the name the watchers show ("The resource catalog").
  std::string service = {};
  // 429, 502, 503 and 504 are sent again whatever the method, not only for
  // a GET: for requests whose server answers so only when it did not carry
  // them out (a token grant).
  bool statuses_for_every_method = false;
  // Waits; tests record the waits instead. Empty: the thread sleeps.
  std::function<void(std::chrono::milliseconds)> sleep = nullptr;
  // The time a Retry-After date is read against; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> now = nullptr;
};

// Sends through `inner` and sends again, while the waits fit in the
// policy's budget, when
//  - the connection was refused (nothing was sent), whatever the method;
//  - a GET's connection was reset or closed before any answer;
//  - a GET (with `statuses_for_every_method`, any request) was answered
//    429, 502, 503 or 504.
// A request of any other method that was sent is never sent again. A
// Retry-After header is waited for instead of the backoff, up to what is
// left of the budget. The last attempt's response or error is returned as
// it is. Each attempt goes through `inner` whole, so a traced inner
// transport shows every one. Once `inner` is abandoned (Transport::Abandon),
// no further attempt is made and a wait ends early.
class RetryingTransport final : public Transport {
 public:
  explicit RetryingTransport(std::shared_ptr<Transport> inner, RetryPolicy policy = {});
  Result<Response> RoundTrip(const Request& request) override;
  void Abandon() override { inner_->Abandon(); }
  bool Abandoned() const override { return inner_->Abandoned(); }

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

// One wait before another attempt, as the watchers see it.
struct RetryWait {
  std::string_view service;
  // What the last attempt got: a status and its reason phrase, or status 0
  // when no answer came.
  int status = 0;
  std::string_view status_text;
  std::chrono::milliseconds delay{0};
  // The attempt that follows the wait (2 for the first wait).
  int attempt = 2;
};

// Told about the waits of the retrying transports, and about what each
// request got. Called on the thread that sends, so an implementation shared
// by threads locks for itself.
class RetryWatcher {
 public:
  virtual ~RetryWatcher() = default;
  // A request's last outcome was an answer with a body of `bytes`.
  virtual void Answered(size_t bytes) { (void)bytes; }
  // A wait begins.
  virtual void Waiting(const RetryWait& wait) = 0;
  // The wait is over and the request is sent again.
  virtual void Resuming() = 0;
  // A request that waited at least once has its last outcome; `answered`
  // is false when that is still a passing fault.
  virtual void Done(bool answered) = 0;
};

// The watcher of the whole process (null: none); set it before any request
// is sent and keep it alive while requests may be sent.
void SetRetryWatcher(RetryWatcher* watcher);

// Makes `watcher` that of this thread's waits, in addition to the
// process's, while the scope lives.
class ThreadRetryWatcher {
 public:
  explicit ThreadRetryWatcher(RetryWatcher* watcher);
  ~ThreadRetryWatcher();
  ThreadRetryWatcher(const ThreadRetryWatcher&) = delete;
  ThreadRetryWatcher& operator=(const ThreadRetryWatcher&) = delete;

 private:
  RetryWatcher* previous_;
};

}  // namespace sdk::http
