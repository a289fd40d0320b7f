#include "plugin/commands/retry_line.h"

#include <gtest/gtest.h>

namespace plugin::commands {
namespace {

using sdk::http::RetryWait;
using std::chrono::milliseconds;

TEST(RetryLine, Texts) {
  EXPECT_EQ(RetryLineText({.service = "The resource catalog",
                           .status = 503,
                           .status_text = "Service Unavailable",
                           .delay = milliseconds(3500),
                           .attempt = 3}),
            "The resource catalog answered 503 Service Unavailable; trying again in 4 s "
            "(attempt 3)");
  EXPECT_EQ(
      RetryLineText(
          {.service = "The console", .status = 0, .status_text = "", .delay = milliseconds(20)}),
      "The console could not be reached; trying again in 1 s (attempt 2)");
  // A reason phrase from the server is shown, never obeyed.
  EXPECT_EQ(RetryLineText({.service = "",
                           .status = 429,
                           .status_text = "\x1b[2Jslow",
                           .delay = milliseconds(1000),
                           .attempt = 2}),
            "The server answered 429 \\x1b[2Jslow; trying again in 1 s (attempt 2)");
}

// Shown once a request's waits take it past 2 s, redrawn over itself,
// erased when the request has its outcome; short waits show nothing.
TEST(RetryLine, ShowsAfterTwoSecondsAndIsErased) {
  std::string written;
  RetryLine::Clock::time_point now{};
  {
    RetryLine line([&](std::string_view bytes) { written += bytes; }, [&] { return now; });
    auto wait = [&](int status, int attempt, milliseconds delay) {
      line.Waiting({.service = "The console",
                    .status = status,
                    .status_text = "",
                    .delay = delay,
                    .attempt = attempt});
      now += delay;
      line.Resuming();
    };
    // Two requests that each wait 0.5 s and then get their answer.
    wait(503, 2, milliseconds(500));
    line.Done(true);
    wait(503, 2, milliseconds(500));
    line.Done(true);
    EXPECT_EQ(written, "");
    // One that waits 0.5, 1 and then 2 s: the third wait passes 2 s.
    wait(503, 2, milliseconds(500));
    wait(503, 3, milliseconds(1000));
    EXPECT_EQ(written, "");
    wait(0, 4, milliseconds(2000));
    const std::string first = "The console could not be reached; trying again in 2 s (attempt 4)";
    EXPECT_EQ(written, "\r" + first);
    written.clear();
    wait(503, 5, milliseconds(4000));
    const std::string second = "The console answered 503; trying again in 4 s (attempt 5)";
    EXPECT_EQ(written, "\r" + second + std::string(first.size() - second.size(), ' '));
    written.clear();
    line.Done(true);
    EXPECT_EQ(written, "\r" + std::string(first.size(), ' ') + "\r");
    written.clear();
  }
  // Nothing left to erase.
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace plugin::commands
