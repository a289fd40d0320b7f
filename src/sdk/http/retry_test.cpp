#include "sdk/http/retry.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <deque>
#include <filesystem>
#include <optional>

#include "sdk/http/sender.h"
#include "sdk/http/trace_transport.h"
#include "sdk/trace/logger.h"
#include "tests/support/fake_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace sdk::http {
namespace {

using std::chrono::milliseconds;

// Answers from a script, one outcome per attempt, and counts the attempts.
class ScriptedTransport final : public Transport {
 public:
  explicit ScriptedTransport(std::deque<Result<Response>> script) : script_(std::move(script)) {}
  Result<Response> RoundTrip(const Request&) override {
    ++attempts;
    auto next = script_.front();
    if (script_.size() > 1) script_.pop_front();
    return next;
  }
  int attempts = 0;

 private:
  std::deque<Result<Response>> script_;
};

Result<Response> status(int code, Headers headers = {}) {
  Response r;
  r.status_code = code;
  r.headers = std::move(headers);
  return r;
}
Result<Response> failure(const ErrorKind* kind, std::string text = "Get \"u\": it failed") {
  return std::unexpected(Error(std::move(text), kind));
}

struct Sent {
  int attempts;
  Result<Response> outcome;
  std::vector<milliseconds> waits;
};

// The waits are recorded, never waited: a fake clock. With `abandoned`,
// the transport is abandoned before the request is sent.
Sent send(const std::string& method, std::deque<Result<Response>> script, bool abandoned = false,
          milliseconds budget = milliseconds(20'000)) {
  auto inner = std::make_shared<ScriptedTransport>(std::move(script));
  std::vector<milliseconds> waits;
  RetryingTransport retrying(inner, {.budget = budget,
                                     .backoff = milliseconds(500),
                                     .sleep = [&](milliseconds d) { waits.push_back(d); }});
  if (abandoned) retrying.Abandon();
  auto outcome = retrying.RoundTrip({method, "http://127.0.0.1:1/x", {}, ""});
  return {inner->attempts, std::move(outcome), std::move(waits)};
}

TEST(Retry, WhatIsSentAgainAndHowOften) {
  const Result<Response> ok = status(200);
  struct Case {
    const char* name;
    std::string method;
    std::deque<Result<Response>> script;
    int attempts;
    int final_status;  // 0: the last error
  };
  const Case cases[] = {
      {.name = "503 then success",
       .method = "GET",
       .script = {status(503), ok},
       .attempts = 2,
       .final_status = 200},
      {.name = "503, 503, 503, then success",
       .method = "GET",
       .script = {status(503), status(503), status(503), ok},
       .attempts = 4,
       .final_status = 200},
      {.name = "429",
       .method = "GET",
       .script = {status(429), ok},
       .attempts = 2,
       .final_status = 200},
      {.name = "502",
       .method = "GET",
       .script = {status(502), ok},
       .attempts = 2,
       .final_status = 200},
      {.name = "504",
       .method = "",
       .script = {status(504), ok},
       .attempts = 2,
       .final_status = 200},
      {.name = "500 is no passing fault",
       .method = "GET",
       .script = {status(500), ok},
       .attempts = 1,
       .final_status = 500},
      {.name = "404",
       .method = "GET",
       .script = {status(404), ok},
       .attempts = 1,
       .final_status = 404},
      {.name = "a POST answered 503 is never sent again",
       .method = "POST",
       .script = {status(503), ok},
       .attempts = 1,
       .final_status = 503},
      {.name = "nor a DELETE",
       .method = "DELETE",
       .script = {status(503), ok},
       .attempts = 1,
       .final_status = 503},
      {.name = "a GET reset before any answer",
       .method = "GET",
       .script = {failure(&kNoAnswer), ok},
       .attempts = 2,
       .final_status = 200},
      {.name = "a PUT reset before any answer may have been carried out",
       .method = "PUT",
       .script = {failure(&kNoAnswer), ok},
       .attempts = 1,
       .final_status = 0},
      {.name = "a refused POST was never sent",
       .method = "POST",
       .script = {failure(&kConnectionRefused), ok},
       .attempts = 2,
       .final_status = 200},
      {.name = "refused three times",
       .method = "PATCH",
       .script = {failure(&kConnectionRefused), failure(&kConnectionRefused),
                  failure(&kConnectionRefused), ok},
       .attempts = 4,
       .final_status = 200},
      {.name = "other failures (time limit, TLS) are not sent again",
       .method = "GET",
       .script = {failure(nullptr), ok},
       .attempts = 1,
       .final_status = 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sent run = send(c.method, c.script);
    EXPECT_EQ(run.attempts, c.attempts);
    EXPECT_EQ(run.waits.size(), size_t(c.attempts - 1));
    if (c.final_status == 0) {
      ASSERT_FALSE(run.outcome);
      EXPECT_EQ(run.outcome.error().Text(), "Get \"u\": it failed");
    } else {
      ASSERT_TRUE(run.outcome);
      EXPECT_EQ(run.outcome->status_code, c.final_status);
    }
  }
}

// For requests whose server refuses them whole when it answers 429, 502,
// 503 or 504 (token grants), those statuses are sent again whatever the
// method; a connection broken once the request went out still is not.
TEST(Retry, StatusesOfEveryMethodWhenThePolicySaysSo) {
  struct Case {
    std::deque<Result<Response>> script;
    int attempts;
  };
  const Case cases[] = {
      {{status(503), status(200)}, 2},
      {{status(429), status(502), status(504)}, 3},
      {{failure(&kConnectionRefused), status(200)}, 2},
      {{failure(&kNoAnswer), status(200)}, 1},
      {{status(500), status(200)}, 1},
  };
  for (const auto& c : cases) {
    auto inner = std::make_shared<ScriptedTransport>(c.script);
    RetryingTransport retrying(
        inner, {.attempts = 3, .statuses_for_every_method = true, .sleep = [](milliseconds) {}});
    (void)retrying.RoundTrip({"POST", "http://127.0.0.1:1/oauth/token", {}, "grant_type=x"});
    EXPECT_EQ(inner->attempts, c.attempts);
  }
}

milliseconds total(const std::vector<milliseconds>& waits) {
  milliseconds sum{0};
  for (auto w : waits) sum += w;
  return sum;
}

// A fault that does not pass: attempts until the waits have used the
// budget, each wait double the one before, with a quarter either way of
// jitter, never longer than 5 s; the last answer is what the caller gets.
TEST(Retry, WaitsDoubleUpToTheCapUntilTheBudgetIsSpent) {
  for (int run = 0; run < 20; ++run) {
    Sent sent = send("GET", {status(503)});
    ASSERT_FALSE(sent.waits.empty());
    EXPECT_EQ(sent.attempts, int(sent.waits.size()) + 1);
    EXPECT_EQ(sent.outcome->status_code, 503);
    EXPECT_LE(total(sent.waits), milliseconds(20'000));
    // Nominal waits 500, 1000, 2000, 4000, then 5000 (the cap) until the
    // budget is spent; the last may be cut to what is left.
    const milliseconds nominal[] = {milliseconds(500), milliseconds(1000), milliseconds(2000),
                                    milliseconds(4000)};
    for (size_t i = 0; i + 1 < sent.waits.size(); ++i) {
      milliseconds expected = i < 4 ? nominal[i] : milliseconds(5000);
      EXPECT_GE(sent.waits[i], expected * 3 / 4) << i;
      EXPECT_LE(sent.waits[i], std::min(expected * 5 / 4, milliseconds(5000))) << i;
    }
    // 20 s hold at least 5 waits and, at their shortest, at most 9.
    EXPECT_GE(sent.waits.size(), 5u);
    EXPECT_LE(sent.waits.size(), 9u);
  }
  // No budget: one attempt.
  Sent once = send("GET", {status(503), status(200)}, false, milliseconds(0));
  EXPECT_EQ(once.attempts, 1);
  EXPECT_TRUE(once.waits.empty());
  // A short budget: the waits fit in it.
  Sent short_budget = send("GET", {failure(&kConnectionRefused)}, false, milliseconds(1200));
  EXPECT_LE(total(short_budget.waits), milliseconds(1200));
  EXPECT_GE(short_budget.waits.size(), 2u);
  EXPECT_FALSE(short_budget.outcome);
  // A cap on the attempts (the token services' requests keep three).
  auto inner = std::make_shared<ScriptedTransport>(std::deque<Result<Response>>{status(503)});
  RetryingTransport capped(inner, {.attempts = 3, .sleep = [](milliseconds) {}});
  EXPECT_EQ(capped.RoundTrip({"GET", "http://127.0.0.1:1/x", {}, ""})->status_code, 503);
  EXPECT_EQ(inner->attempts, 3);
}

TEST(Retry, RetryAfterIsHonouredUpToWhatIsLeftOfTheBudget) {
  struct Case {
    std::string retry_after;
    milliseconds wait;
  };
  const Case cases[] = {{"2", milliseconds(2000)},
                        {"0", milliseconds(0)},
                        {" 7 ", milliseconds(7000)},
                        // Longer than the backoff's cap but within the budget.
                        {"12", milliseconds(12'000)},
                        // Beyond the budget: the rest of it.
                        {"3600", milliseconds(20'000)},
                        {"99999999999999999999", milliseconds(20'000)},
                        // A time stamp sent where seconds belong.
                        {"1766037600", milliseconds(20'000)},
                        {"Thu, 01 Jan 1970 00:00:00 GMT", milliseconds(0)},
                        {"Fri, 01 Jan 2100 00:00:00 GMT", milliseconds(20'000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retry_after);
    Sent run = send("GET", {status(429, {{"Retry-After", c.retry_after}}), status(200)});
    ASSERT_EQ(run.waits.size(), 1u);
    EXPECT_EQ(run.waits[0], c.wait);
  }
  // After a wait for the whole budget, no further attempt.
  Sent spent = send("GET", {status(503, {{"Retry-After", "3600"}})});
  EXPECT_EQ(spent.waits, std::vector<milliseconds>{milliseconds(20'000)});
  EXPECT_EQ(spent.attempts, 2);
  // What is left after the backoff's waits.
  Sent rest = send("GET", {status(503), status(503, {{"Retry-After", "3600"}}), status(200)}, false,
                   milliseconds(10'000));
  ASSERT_EQ(rest.waits.size(), 2u);
  EXPECT_EQ(rest.waits[0] + rest.waits[1], milliseconds(10'000));
  // A server that always asks for no wait is not asked for ever: each
  // such wait counts as the backoff's shortest.
  Sent eager = send("GET", {status(503, {{"Retry-After", "0"}})});
  EXPECT_LE(eager.attempts, 12);
  EXPECT_EQ(total(eager.waits), milliseconds(0));
  // Not a value the header may hold: the usual backoff.
  Sent odd = send("GET", {status(503, {{"Retry-After", "soon"}}), status(200)});
  ASSERT_EQ(odd.waits.size(), 1u);
  EXPECT_GE(odd.waits[0], milliseconds(375));
  EXPECT_LE(odd.waits[0], milliseconds(625));
}

TEST(Retry, RetryAfterAsADate) {
  auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 17) + std::chrono::hours(13);
  EXPECT_EQ(RetryAfterDelay("Thu, 17 Dec 2026 13:00:05 GMT", now), milliseconds(5000));
  EXPECT_EQ(RetryAfterDelay("Thu, 17 Dec 2026 12:00:00 GMT", now), milliseconds(0));
  for (const char* bad : {"", "-1", "1.5", "Thu, 17 Dec 2026 13:00:05 UTC",
                          "Thu, 31 Feb 2026 13:00:05 GMT", "Thu, 17 Dez 2026 13:00:05 GMT"}) {
    EXPECT_EQ(RetryAfterDelay(bad, now), std::nullopt) << bad;
  }
}

// A date is taken only as the form writes it; the day's name is not looked
// at, and a leap second is the minute's last second and one more.
TEST(Retry, RetryAfterDateOnlyAsTheFormWritesIt) {
  auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 17) + std::chrono::hours(13);
  struct Case {
    const char* value;
    std::optional<milliseconds> wait;
  } cases[] = {
      {"Xyz, 17 Dec 2026 13:00:05 GMT", milliseconds(5000)},
      {"Thu, 17 Dec 2026 13:00:60 GMT", milliseconds(60'000)},
      {"Thu, 31 Dec 2026 23:59:60 GMT", std::chrono::hours(14 * 24 + 11)},
      {"Tue, 29 Feb 2028 13:00:00 GMT", std::chrono::days(365 + 74)},
      {"Thu, 17 dec 2026 13:00:05 GMT", std::nullopt},
      {"Thu, 17 DEC 2026 13:00:05 GMT", std::nullopt},
      {"Thu,  7 Dec 2026 13:00:05 GMT", std::nullopt},
      {"Thu, 17 Dec 2026 -1:00:05 GMT", std::nullopt},
      {"Thu, 17 Dec 2026 13:00:61 GMT", std::nullopt},
      {"Thu, 17 Dec 2026 24:00:05 GMT", std::nullopt},
      {"Sun, 29 Feb 2027 13:00:05 GMT", std::nullopt},
      {"Thu, 17 Dec 2026 13:00:05 gmt", std::nullopt},
      {"Thursday, 17-Dec-26 13:00:05 GMT", std::nullopt},
      {"Thu Dec 17 13:00:05 2026", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RetryAfterDelay(c.value, now), c.wait) << c.value;
  }
}

// Month names are read in English whatever the process's locale says: under
// a German LC_TIME, made for the test, "Dec" is still taken and "Dez" is not.
TEST(Retry, RetryAfterDateWhateverTheLocale) {
  testsupport::TempDir dir;
  const auto source = dir.Write("de.def", R"(LC_TIME
abday "So";"Mo";"Di";"Mi";"Do";"Fr";"Sa"
day "Sonntag";"Montag";"Dienstag";"Mittwoch";"Donnerstag";"Freitag";"Samstag"
abmon "Jan";"Feb";"Mrz";"Apr";"Mai";"Jun";"Jul";"Aug";"Sep";"Okt";"Nov";"Dez"
mon "Januar";"Februar";"Maerz";"April";"Mai";"Juni";"Juli";"August";"September";"Oktober";"November";"Dezember"
am_pm "";""
d_t_fmt "%a %d %b %Y %T"
d_fmt "%d.%m.%Y"
t_fmt "%T"
t_fmt_ampm ""
END LC_TIME
)");
  const auto locale = dir.Path() / "de_DE.UTF-8";
  testsupport::RunProcess("/usr/bin/localedef",
                          {"-c", "-f", "UTF-8", "-i", source.string(), locale.string()},
                          {.env = {{"PATH", "/usr/bin:/bin"}}, .input = "", .timeout_seconds = 30});
  if (!std::filesystem::exists(locale / "LC_TIME")) GTEST_SKIP() << "localedef made no locale";
  testsupport::ScopedEnv path("LOCPATH", dir.Path().c_str());
  ASSERT_NE(::setlocale(LC_TIME, "de_DE.UTF-8"), nullptr);
  auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 17) + std::chrono::hours(13);
  auto dec = RetryAfterDelay("Thu, 17 Dec 2026 13:00:05 GMT", now);
  auto dez = RetryAfterDelay("Thu, 17 Dez 2026 13:00:05 GMT", now);
  ::setlocale(LC_TIME, "C");
  EXPECT_EQ(dec, milliseconds(5000));
  EXPECT_EQ(dez, std::nullopt);
}

// The watchers (the process's and the thread's) hear of each wait, on the
// thread that waits, and of the outcome of a request that waited.
TEST(Retry, WatchersHearOfEveryWait) {
  struct Heard final : RetryWatcher {
    void Waiting(const RetryWait& wait) override {
      said.push_back(std::string(wait.service) + " " + std::to_string(wait.status) + " " +
                     std::string(wait.status_text) + " attempt " + std::to_string(wait.attempt));
    }
    void Resuming() override { said.push_back("resuming"); }
    void Done(bool answered) override { said.push_back(answered ? "answered" : "gave up"); }
    std::vector<std::string> said;
  } process, thread;
  Response busy;
  busy.status_code = 503;
  busy.status_text = "Service Unavailable";
  SetRetryWatcher(&process);
  {
    ThreadRetryWatcher scope(&thread);
    auto inner = std::make_shared<ScriptedTransport>(
        std::deque<Result<Response>>{busy, failure(&kNoAnswer), status(200)});
    RetryingTransport retrying(
        inner,
        {.backoff = milliseconds(1), .service = "The catalog", .sleep = [](milliseconds) {}});
    ASSERT_TRUE(retrying.RoundTrip({"GET", "http://127.0.0.1:1/x", {}, ""}));
    // A request that met no fault says nothing.
    ASSERT_TRUE(retrying.RoundTrip({"GET", "http://127.0.0.1:1/x", {}, ""}));
    RetryingTransport once(std::make_shared<ScriptedTransport>(std::deque<Result<Response>>{busy}),
                           {.budget = milliseconds(1), .sleep = [](milliseconds) {}});
    ASSERT_TRUE(once.RoundTrip({"GET", "http://127.0.0.1:1/x", {}, ""}));
  }
  SetRetryWatcher(nullptr);
  const std::vector<std::string> expected = {"The catalog 503 Service Unavailable attempt 2",
                                             "resuming",
                                             "The catalog 0  attempt 3",
                                             "resuming",
                                             "answered",
                                             " 503 Service Unavailable attempt 2",
                                             "resuming",
                                             "gave up"};
  EXPECT_EQ(process.said, expected);
  EXPECT_EQ(thread.said, expected);
}

TEST(Retry, AnAbandonedExchangeIsNotSentAgain) {
  Sent run = send("GET", {status(503), status(200)}, /*abandoned=*/true);
  EXPECT_EQ(run.attempts, 1);
  ASSERT_TRUE(run.outcome);
  EXPECT_EQ(run.outcome->status_code, 503);
}

// Over the network: each attempt is a real exchange and shows in the trace.
TEST(Retry, EveryAttemptGoesOverTheWireAndIntoTheTrace) {
  testsupport::FakeServer server;
  server.Sequence("GET", "/busy", {{503, {{"Retry-After", "0"}}, "busy"}, {200, {}, "ok"}});
  // The trace as written, message after message.
  class Collected final : public trace::Printer {
   public:
    explicit Collected(std::string* out) : out_(out) {}
    void Print(std::string_view text) override { out_->append(text); }
    void Println(std::string_view text) override { out_->append(text).push_back('\n'); }

   private:
    std::string* out_;
  };
  std::string text;
  trace::SetLogger(std::make_unique<Collected>(&text));
  RetryingTransport retrying(std::make_shared<TraceLoggingTransport>(NewCurlTransport()),
                             {.backoff = milliseconds(1)});
  auto response = retrying.RoundTrip({"GET", server.URL() + "/busy", {}, ""});
  trace::SetLogger(nullptr);
  ASSERT_TRUE(response) << response.error().Text();
  EXPECT_EQ(response->body, "ok");
  EXPECT_EQ(server.Requests().size(), 2u);
  size_t requests = 0;
  for (size_t at = text.find("REQUEST:"); at != std::string::npos;
       at = text.find("REQUEST:", at + 1)) {
    ++requests;
  }
  EXPECT_EQ(requests, 2u) << text;
  EXPECT_NE(text.find("503"), std::string::npos);
}

}  // namespace
}  // namespace sdk::http
