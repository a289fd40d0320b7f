/*
 * Words the notice of a retried request and keeps it drawn in place on one terminal line. Waiting
 * measures how long the thread's current request has been failing and draws once the coming wait
 * takes it past kRetryLineDelay. Done forgets that start and erases the line when no other thread
 * still shows one. The start is kept per thread, while the showing threads and the drawn width are
 * shared and change under the mutex.
 */
#include "plugin/commands/retry_line.h"

#include "plugin/commands/list_progress.h"
#include "plugin/i18n/i18n.h"
#include "sdk/common/utf8.h"
#include "sdk/terminal/table.h"

namespace plugin::commands {
namespace {

// When the request on this thread met its first fault.
thread_local std::optional<RetryLine::Clock::time_point> faultedAt;

}  // namespace

std::string RetryLineText(const sdk::http::RetryWait& wait) {
  std::string service = wait.service.empty() ? i18n::T("The server") : std::string(wait.service);
  // Whole seconds, rounded up: "in 0 s" would tell nothing.
  auto seconds = (wait.delay.count() + 999) / 1000;
  // A zero delay is still 0 after the rounding, hence the floor; 3500 ms has become 4.
  if (seconds < 1) seconds = 1;
  // Status 0 means no answer came, so this text has no status.
  if (wait.status == 0) {
    return i18n::T(
        "{{.Service}} could not be reached; trying again in {{.Seconds}} s (attempt "
        "{{.Attempt}})",
        {{"Service", service}, {"Seconds", seconds}, {"Attempt", wait.attempt}});
  }
  std::string status = std::to_string(wait.status);
  if (!wait.status_text.empty()) status += " " + std::string(wait.status_text);
  // The reason phrase is the server's: shown, never obeyed.
  return i18n::T(
      "{{.Service}} answered {{.Status}}; trying again in {{.Seconds}} s (attempt {{.Attempt}})",
      {{"Service", service},
       {"Status", sdk::ShowControls(status)},
       {"Seconds", seconds},
       {"Attempt", wait.attempt}});
}

RetryLine::RetryLine(std::function<void(std::string_view)> write,
                     std::function<Clock::time_point()> now)
    : write_(std::move(write)), now_(std::move(now)) {}

RetryLine::~RetryLine() {
  if (width_ > 0) write_(progressErase(width_));
}

void RetryLine::Waiting(const sdk::http::RetryWait& wait) {
  const auto now = now_();
  // Attempt 2 follows a request's first fault, so it restarts the clock. Waits of 0.5, 1 and 2 s
  // reach 0.5, 1.5 and 3.5 s: the third shows.
  if (wait.attempt <= 2 || !faultedAt) faultedAt = now;
  // Shown when this wait takes the request past the delay.
  if (now + wait.delay - *faultedAt <= kRetryLineDelay) return;
  std::string text = RetryLineText(wait);
  std::lock_guard lock(mutex_);
  showing_.insert(std::this_thread::get_id());
  write_(progressDraw(text, width_));
  // Never shrinks while the line shows, so a shorter text or the erase covers all that was drawn.
  width_ = std::max(width_, sdk::terminal::DisplayWidth(text));
}

void RetryLine::Done(bool) {
  faultedAt.reset();
  std::lock_guard lock(mutex_);
  // A request that showed nothing erases nothing, and the last one showing erases for all.
  if (showing_.erase(std::this_thread::get_id()) == 0 || !showing_.empty()) return;
  write_(progressErase(width_));
  width_ = 0;
}

}  // namespace plugin::commands
