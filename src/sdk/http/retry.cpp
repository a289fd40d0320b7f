#include "sdk/http/retry.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <thread>

#include "sdk/common/parse.h"

namespace sdk::http {
namespace {

bool transientStatus(int status) {
  return status == 429 || status == 502 || status == 503 || status == 504;
}

// Whether what came of one attempt may be met by sending the request again.
bool worthAnotherAttempt(const Request& request, const Result<Response>& outcome,
                         const RetryPolicy& policy) {
  if (!outcome) {
    if (outcome.error().Is(kConnectionRefused)) return true;
    return outcome.error().Is(kNoAnswer) && WireMethod(request) == "GET";
  }
  return transientStatus(outcome->status_code) &&
         (policy.statuses_for_every_method || WireMethod(request) == "GET");
}

// `backoff` times 0.75 to 1.25.
std::chrono::milliseconds jittered(std::chrono::milliseconds backoff) {
  thread_local std::minstd_rand random{std::random_device{}()};
  std::uniform_real_distribution<double> spread(0.75, 1.25);
  return std::chrono::milliseconds(static_cast<long long>(backoff.count() * spread(random)));
}

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the date form servers
// send. The day's name is not looked at. The layout is checked first, since
// strptime would also take other spellings (" 6" for "06", "nov" for "Nov");
// the month's name is read in the C locale, whatever LC_TIME says.
std::optional<std::chrono::system_clock::time_point> httpDate(std::string_view text) {
  // '.' any byte, '0' a digit, 'A' and 'a' an upper- and a lower-case letter.
  constexpr std::string_view kLayout = "..., 00 Aaa 0000 00:00:00 GMT";
  if (text.size() != kLayout.size()) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool fits = kLayout[i] == '.'   ? true
                      : kLayout[i] == '0' ? c >= '0' && c <= '9'
                      : kLayout[i] == 'A' ? c >= 'A' && c <= 'Z'
                      : kLayout[i] == 'a' ? c >= 'a' && c <= 'z'
                                          : c == kLayout[i];
    if (!fits) return std::nullopt;
  }
  const std::string date(text.substr(5));
  std::tm read{};
  const char* end = ::strptime_l(date.c_str(), "%d %b %Y %H:%M:%S GMT", &read, sdk::CLocale());
  if (end == nullptr || *end != '\0' || read.tm_sec > 60) return std::nullopt;
  // A leap second (60) is the minute's last second and one more.
  std::tm minute = read;
  minute.tm_sec = 0;
  const std::time_t at = ::timegm(&minute);
  // A day the month does not have (31 Feb) comes back as another day.
  if (minute.tm_mday != read.tm_mday) return std::nullopt;
  return std::chrono::system_clock::from_time_t(at) + std::chrono::seconds(read.tm_sec);
}

std::atomic<RetryWatcher*> processWatcher{nullptr};
thread_local RetryWatcher* threadWatcher = nullptr;

template <class Tell>
void tellWatchers(const Tell& tell) {
  if (RetryWatcher* watcher = processWatcher.load()) tell(*watcher);
  if (threadWatcher != nullptr) tell(*threadWatcher);
}

}  // namespace

void SetRetryWatcher(RetryWatcher* watcher) { processWatcher.store(watcher); }

ThreadRetryWatcher::ThreadRetryWatcher(RetryWatcher* watcher) : previous_(threadWatcher) {
  threadWatcher = watcher;
}
ThreadRetryWatcher::~ThreadRetryWatcher() { threadWatcher = previous_; }

std::optional<std::chrono::milliseconds> RetryAfterDelay(
    std::string_view value, std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (!value.empty() &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Any number of digits: a value too long to count in milliseconds is a
    // long wait.
    auto seconds = sdk::ParseDecimalUint64(value);
    constexpr uint64_t kMostSeconds = INT64_MAX / 1000;
    return std::chrono::milliseconds(seconds && *seconds <= kMostSeconds
                                         ? static_cast<int64_t>(*seconds) * 1000
                                         : INT64_MAX / 2);
  }
  auto date = httpDate(value);
  if (!date) return std::nullopt;
  auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(*date - now);
  return std::max(delay, std::chrono::milliseconds(0));
}

RetryingTransport::RetryingTransport(std::shared_ptr<Transport> inner, RetryPolicy policy)
    : inner_(std::move(inner)), policy_(std::move(policy)) {}

Result<Response> RetryingTransport::RoundTrip(const Request& request) {
  using std::chrono::milliseconds;
  auto outcome = inner_->RoundTrip(request);
  // The backoff of the next wait; never below a millisecond, so that it
  // grows and the budget runs out even when the setting is 0.
  milliseconds step = std::max(policy_.backoff, milliseconds(1));
  milliseconds spent{0};
  int attempt = 1;
  bool waited = false;
  while (worthAnotherAttempt(request, outcome, policy_) && spent < policy_.budget &&
         (policy_.attempts == 0 || attempt < policy_.attempts)) {
    if (inner_->Abandoned()) break;
    const milliseconds left = policy_.budget - spent;
    milliseconds delay = std::min(jittered(step), policy_.longest_wait);
    if (outcome) {
      if (auto asked = HeaderValue(outcome->headers, "Retry-After")) {
        // Far in the future (a time stamp sent as seconds, say) is the
        // rest of the budget.
        if (auto wanted = RetryAfterDelay(
                *asked, policy_.now ? policy_.now() : std::chrono::system_clock::now())) {
          delay = *wanted;
        }
      }
    }
    delay = std::min(delay, left);
    ++attempt;
    RetryWait about{.service = policy_.service,
                    .status = outcome ? outcome->status_code : 0,
                    .status_text = outcome ? std::string_view(outcome->status_text) : "",
                    .delay = delay,
                    .attempt = attempt};
    tellWatchers([&](RetryWatcher& w) { w.Waiting(about); });
    waited = true;
    wait(delay);
    // A wait shorter than the backoff's shortest (a Retry-After of 0)
    // counts as that, so that a server that always asks for no wait is not
    // asked for ever.
    spent += std::max(delay, std::min(step * 3 / 4, left));
    step = std::min(step * 2, policy_.longest_wait);
    tellWatchers([](RetryWatcher& w) { w.Resuming(); });
    if (inner_->Abandoned()) break;
    outcome = inner_->RoundTrip(request);
  }
  if (waited) {
    const bool answered = !worthAnotherAttempt(request, outcome, policy_);
    tellWatchers([&](RetryWatcher& w) { w.Done(answered); });
  }
  if (outcome) tellWatchers([&](RetryWatcher& w) { w.Answered(outcome->body.size()); });
  return outcome;
}

void RetryingTransport::wait(std::chrono::milliseconds delay) const {
  if (policy_.sleep) {
    policy_.sleep(delay);
    return;
  }
  // In short steps, so that a run that no longer wants the answer does not
  // wait for the whole delay.
  constexpr std::chrono::milliseconds kStep{50};
  auto until = std::chrono::steady_clock::now() + delay;
  for (auto now = std::chrono::steady_clock::now(); now < until;
       now = std::chrono::steady_clock::now()) {
    if (inner_->Abandoned()) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kStep));
  }
}

}  // namespace sdk::http
