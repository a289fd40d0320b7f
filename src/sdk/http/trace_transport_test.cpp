/*
 * Checks the exact text the tracing transport logs, and that requests and answers pass through it
 * unchanged. The fixture puts a recording logger, a clock with fixed times, plain colours and the
 * UTC zone in place, so that a log can be compared byte for byte. Most exchanges are answered by a
 * scripted transport; two tests use the real network transport, against a closed port and against
 * a local server.
 */
#include "sdk/http/trace_transport.h"

#include <gtest/gtest.h>

#include <ctime>

#include "sdk/http/curl_transport.h"
#include "sdk/terminal/colors.h"
#include "sdk/trace/logger.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

namespace sdk::http {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeServer;
using testsupport::Reply;

// Collects what is logged in a string it does not own, which has to outlive it.
class Recorder final : public trace::Printer {
 public:
  explicit Recorder(std::string* out) : out_(out) {}
  void Print(std::string_view text) override {
    out_->append(text);
    // Ends the text with a newline only where it lacks one, so texts that bring their own newline
    // are recorded unchanged.
    if (text.empty() || text.back() != '\n') out_->push_back('\n');
  }
  void Println(std::string_view text) override {
    out_->append(text);
    out_->push_back('\n');
  }

 private:
  std::string* out_;
};

// A transport that answers from a script, so that dumps are exact.
class ScriptedTransport final : public Transport {
 public:
  // Returns a copy of the answer, so one script serves repeated calls and the test can still
  // compare with the original.
  Result<Response> RoundTrip(const Request&) override { return answer; }
  Result<Response> answer;
};

// Replaces process-wide state (the logger, the colours, the TZ variable), so every test starts
// from the same setting and TearDown has to undo it.
class TraceTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::tzset();
    terminal::ResetColorsForTesting(false);
    trace::SetLogger(std::make_unique<Recorder>(&log_));
  }
  void TearDown() override {
    // The Recorder points at log_, so it is taken out of use before the fixture and its string are
    // destroyed.
    trace::SetLogger(nullptr);
    // Ended before tzset, so that the C library reads the environment as ScopedEnv leaves it.
    tz_.reset();
    ::tzset();
  }
  // 2026-12-15T03:04:05Z, then 1234.5 ms later.
  Clock fixedClock() {
    // Held by shared_ptr because a std::function may be copied; all copies then advance through
    // the same list.
    auto times = std::make_shared<std::vector<std::chrono::system_clock::time_point>>(
        std::vector{std::chrono::system_clock::from_time_t(1797303845),
                    std::chrono::system_clock::from_time_t(1797303845) + 1234500us});
    return [times]() mutable {
      auto t = times->front();
      // The last time is kept, so the list never runs empty and further calls repeat it.
      if (times->size() > 1) times->erase(times->begin());
      return t;
    };
  }
  // Initialised with the fixture, ahead of SetUp, whose tzset then already finds UTC.
  std::unique_ptr<testsupport::ScopedEnv> tz_ =
      std::make_unique<testsupport::ScopedEnv>("TZ", "UTC");
  std::string log_;
};

// Compares the whole log. Content-Length is absent from the request's headers and added by the
// dump; its 26 counts the body before masking: 14 bytes for "password=p%26w", 1 for "&" and 11 for
// "username=me". The token holds a comma and an escaped quote, at which the masking must not stop.
// The second stamp is 1.2345 seconds after the first, hence 03:04:06.
TEST_F(TraceTransportTest, DumpsRequestAndResponseMasked) {
  auto inner = std::make_shared<ScriptedTransport>();
  inner->answer = Response{"HTTP/1.1",
                           200,
                           "OK",
                           {{"Content-Type", "application/json"}, {"Set-Cookie", "s=abc"}},
                           R"({"access_token":"at,\"x","expires_in":3600})"};
  TraceLoggingTransport transport(inner, fixedClock());
  Request request{
      "POST",
      "https://iam.example.com/identity/token?x=1",
      {{"Authorization", "Basic Y3Y6"}, {"Content-Type", "application/x-www-form-urlencoded"}},
      "password=p%26w&username=me"};
  auto response = transport.RoundTrip(request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, inner->answer->body);  // untouched for the caller
  EXPECT_EQ(log_,
            "\nREQUEST: [2026-12-15T03:04:05Z]\n"
            "POST /identity/token?x=1 HTTP/1.1\r\n"
            "Host: iam.example.com\r\n"
            "Content-Length: 26\r\n"
            "Authorization: [PRIVATE DATA HIDDEN]\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "\r\n"
            "password=[PRIVATE DATA HIDDEN]&username=me\n"
            "\nRESPONSE: [2026-12-15T03:04:06Z] Elapsed: 1234ms\n"
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: application/json\r\n"
            "Set-Cookie: [PRIVATE DATA HIDDEN]\n"
            "\r\n"
            "{\"access_token\":\"[PRIVATE DATA HIDDEN]\",\"expires_in\":3600}\n");
}

// The headers of a multipart request are still logged; a notice stands where the body would be.
TEST_F(TraceTransportTest, MultipartBodyIsHiddenAndLabelsAreColoured) {
  terminal::ResetColorsForTesting(true);
  terminal::InitColorSupport();
  auto inner = std::make_shared<ScriptedTransport>();
  inner->answer = Response{"HTTP/1.1", 204, "No Content", {}, ""};
  TraceLoggingTransport transport(inner, fixedClock());
  ASSERT_TRUE(transport.RoundTrip({"POST",
                                   "http://h/upload",
                                   {{"Content-Type", "multipart/form-data; boundary=b"}},
                                   "--b\r\nsecret-content"}));
  EXPECT_EQ(log_.find("secret-content"), std::string::npos);
  // After the blank line that ends the headers comes the newline closing the request dump, then
  // the notice.
  EXPECT_NE(log_.find("Content-Type: multipart/form-data; boundary=b\r\n\r\n\n"
                      "[MULTIPART/FORM-DATA CONTENT HIDDEN]\n"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find(terminal::HeaderColor("REQUEST:") + " ["), std::string::npos);
  EXPECT_NE(log_.find(terminal::HeaderColor("Elapsed:") + " 1234ms"), std::string::npos);
  // Proves that colouring is really on; were HeaderColor to return its text unchanged, the two
  // checks above would pass with plain labels.
  EXPECT_NE(terminal::HeaderColor("REQUEST:"), "REQUEST:");
  terminal::ResetColorsForTesting(false);
}

// An error from the inner transport leaves no response to render, so the log ends with the
// request.
TEST_F(TraceTransportTest, FailedExchangeDumpsOnlyTheRequest) {
  int closed_port;
  {
    // Started only to obtain a port number, and gone at the end of the block, so that nothing
    // answers there.
    FakeServer gone;
    closed_port = gone.Port();
  }
  TraceLoggingTransport transport(NewCurlTransport(), fixedClock());
  std::string url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
  auto response = transport.RoundTrip({"GET", url, {{"X-Auth-Token", "tok"}}, ""});
  ASSERT_FALSE(response);
  EXPECT_EQ(log_, "\nREQUEST: [2026-12-15T03:04:05Z]\nGET /x HTTP/1.1\r\nHost: 127.0.0.1:" +
                      std::to_string(closed_port) +
                      "\r\nX-Auth-Token: [PRIVATE DATA HIDDEN]\n\r\n\n");
}

// The space in the host keeps the dump from being made. The "refused" that comes back can only
// stem from the inner transport, which shows that the request was passed on all the same.
TEST_F(TraceTransportTest, UnparsableRequestIsReportedAndStillSent) {
  auto inner = std::make_shared<ScriptedTransport>();
  inner->answer = Fail("refused");
  TraceLoggingTransport transport(inner, fixedClock());
  auto response = transport.RoundTrip({"GET", "http://a b/", {}, ""});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Text(), "refused");
  EXPECT_EQ(log_,
            "An error occurred while dumping request:\nparse \"http://a b/\": invalid character "
            "\" \" in host name\n");
}

// Looks for parts of the log, not the whole, since the server may add headers of its own to the
// answer.
TEST_F(TraceTransportTest, EndToEndThroughTheNetwork) {
  FakeServer server;
  server.Route("GET", "/v2/info", {200, {{"Content-Type", "application/json"}}, R"({"a":1})"});
  TraceLoggingTransport transport(NewCurlTransport(), fixedClock());
  auto response =
      transport.RoundTrip({"GET", server.URL() + "/v2/info", {{"Accept", "application/json"}}, ""});
  ASSERT_TRUE(response) << response.error().Text();
  EXPECT_NE(log_.find("GET /v2/info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                      "\r\nAccept: application/json\r\n\r\n"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
  EXPECT_NE(log_.find("\r\n\r\n{\"a\":1}\n"), std::string::npos);
}

// With no logger set, RoundTrip takes its early way out: answer and error both come back as
// scripted, and the log stays empty.
TEST_F(TraceTransportTest, TracingOffPassesEverythingThrough) {
  trace::SetLogger(nullptr);
  auto inner = std::make_shared<ScriptedTransport>();
  inner->answer = Response{"HTTP/1.1", 201, "Created", {{"A", "b"}}, "body"};
  TraceLoggingTransport transport(inner, fixedClock());
  auto response = transport.RoundTrip({"POST", "http://h/", {}, "x"});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status_code, 201);
  EXPECT_EQ(response->body, "body");
  inner->answer = Fail("refused");
  EXPECT_EQ(transport.RoundTrip({"GET", "http://h/", {}, ""}).error().Text(), "refused");
  EXPECT_EQ(log_, "");
}

// The sign in a POSIX TZ value runs opposite to the one printed: "XYZ-05:30" lies east of UTC, so
// 03:04:05 becomes 08:34:05+05:30, and "XYZ+03" lies west. Each change needs a tzset, as
// localtime_r is not bound to read TZ anew.
TEST_F(TraceTransportTest, TimeStampsCarryTheLocalOffset) {
  auto t = std::chrono::system_clock::from_time_t(1797303845);
  EXPECT_EQ(FormatRFC3339(t), "2026-12-15T03:04:05Z");
  testsupport::ScopedEnv east("TZ", "XYZ-05:30");
  ::tzset();
  EXPECT_EQ(FormatRFC3339(t), "2026-12-15T08:34:05+05:30");
  testsupport::ScopedEnv west("TZ", "XYZ+03");
  ::tzset();
  EXPECT_EQ(FormatRFC3339(t), "2026-12-15T00:04:05-03:00");
}

}  // namespace
}  // namespace sdk::http
