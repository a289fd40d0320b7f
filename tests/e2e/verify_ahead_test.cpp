// Verification of all services fetching ahead (several services' requests in
// flight at once) against one service at a time: the same bytes on standard
// output and standard error, the same exit status, on catalogs with every
// outcome, a failed children fetch in the middle and a token that expires
// during the run.
#include <gtest/gtest.h>

#include "sdk/json/value.h"
#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/e2e/sandbox.h"
#include "tests/support/background.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

struct Outcome {
  std::string out, err;
  int status;
};

Outcome verifyAll(const std::vector<std::string>& sandbox_args, const char* in_flight,
                  std::string* cf_file = nullptr) {
  Binary bin;
  Sandbox sandbox(bin.Home().Path().string(), sandbox_args);
  EXPECT_TRUE(sandbox.ok());
  bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
  bin.SetEnv("OFFERWRIGHT_MAX_IN_FLIGHT", in_flight);
  // A lasting fault is told after a short budget.
  bin.SetEnv("OFFERWRIGHT_RETRY_BUDGET_S", "1");
  auto r = bin.Run({"service-metadata-verify"});
  if (cf_file) *cf_file = bin.Home().Read(".cirrova/config.json");
  return {r.out, r.err, r.status};
}

TEST(VerifyAhead, SameReportAsOneServiceAtATime) {
  struct Case {
    const char* name;
    std::vector<std::string> sandbox_args;
  };
  const Case cases[] = {
      {"every outcome, generated services too", {"--services", "30", "--plans", "3"}},
      {"a failed children fetch in the middle",
       {"--services", "20", "--plans", "2", "--fault", "/api/v1/split-storage=status:500"}},
      {"a failed deployments fetch in the middle",
       {"--services", "20", "--plans", "2", "--fault", "/api/v1/strict-queue:basic=status:503"}},
      {"a token that expires during the run",
       {"--services", "12", "--plans", "2", "--token-ttl", "1", "--latency", "60"}},
      {"an expired login", {"--services", "12", "--expired-login"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto one = verifyAll(c.sandbox_args, "1");
    auto ahead = verifyAll(c.sandbox_args, "8");
    EXPECT_EQ(ahead.status, one.status);
    EXPECT_EQ(ahead.out, one.out);
    EXPECT_EQ(ahead.err, one.err);
    EXPECT_NE(one.out.find("Verifying service "), std::string::npos) << one.out;
  }
  // Many workers at once: each keeps its connection to itself (a shared
  // connection cache used by several threads at once corrupts memory).
  const std::vector<std::string> many = {"--services", "60", "--plans", "2", "--latency", "5"};
  auto one = verifyAll(many, "1");
  for (int run = 0; run < 3; ++run) {
    auto wide = verifyAll(many, "64");
    EXPECT_EQ(wide.status, one.status);
    EXPECT_EQ(wide.out, one.out);
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Services whose children are refused with the old token and served with the
// renewed one: all fetched ahead at once, one renewal, one write of the host
// file's tokens, every refused request sent again once.
TEST(VerifyAhead, RequestsRefusedTogetherShareOneRenewal) {
  testsupport::FakeServer server;
  std::string services;
  for (int i = 0; i < 12; ++i) {
    services += std::string(i ? "," : "") + R"({"id":"s)" + std::to_string(i) + R"(","name":"s)" +
                std::to_string(i) + R"(","kind":"service","metadata":{"rc_compatible":false}})";
  }
  server.Fallback([](const testsupport::RecordedRequest& r) {
    if (r.Header("Authorization") != "Bearer iam-new") return testsupport::Reply{401, {}, "{}"};
    return testsupport::Reply{200, {}, R"({"resources":[],"next":""})"};
  });
  // The search itself goes out with the old token and is accepted: the
  // refusals start with the children.
  server.Handle("GET", "/api/v1", [&](const testsupport::RecordedRequest&) {
    return testsupport::Reply{200, {}, R"({"resources":[)" + services + R"(],"next":""})"};
  });
  server.Route("POST", "/identity/token",
               {200,
                {},
                R"({"access_token":"iam-new","token_type":"Bearer",)"
                R"("refresh_token":"iam-refresh-2","uaa_token":"u","uaa_refresh_token":"ur"})"});
  Binary bin;
  LogIn(bin, server.URL());
  bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "secret");
  bin.SetEnv("OFFERWRIGHT_MAX_IN_FLIGHT", "8");
  auto r = bin.Run({"service-metadata-verify"});
  EXPECT_EQ(r.status, 0) << r.out;
  size_t renewals = 0, refused = 0, children = 0;
  for (const auto& request : server.Requests()) {
    if (request.path == "/identity/token") ++renewals;
    if (request.path.ends_with("/*")) {
      ++children;
      if (request.Header("Authorization") != "Bearer iam-new") ++refused;
    }
  }
  EXPECT_EQ(renewals, 1u);
  EXPECT_EQ(children, 12u + refused);  // each refused request sent again once
  EXPECT_GE(refused, 1u);
  auto file = sdk::json::Parse(bin.Home().Read(".cirrova/config.json"));
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["IAMToken"], "Bearer iam-new");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// With several exchanges at once, each one's request and response are
// written to the trace together: a request dump is always followed by its
// response before the next exchange starts.
TEST(VerifyAhead, TracedExchangesStayWhole) {
  Binary bin;
  Sandbox sandbox(bin.Home().Path().string(), {"--services", "20", "--plans", "3"});
  ASSERT_TRUE(sandbox.ok());
  std::string trace = (bin.Home().Path() / "trace.log").string();
  bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
  bin.SetEnv("CIRROVA_TRACE", trace.c_str());
  auto r = bin.Run({"service-metadata-verify"});
  EXPECT_EQ(r.status, 1);
  std::string text = testsupport::ReadFile(trace);
  size_t requests = 0, pos = 0;
  bool expect_response = false;
  while (true) {
    size_t request = text.find("REQUEST:", pos), response = text.find("RESPONSE:", pos);
    if (request == std::string::npos && response == std::string::npos) break;
    bool is_request = request < response;
    ASSERT_NE(is_request, expect_response) << "at byte " << std::min(request, response);
    if (is_request) ++requests;
    expect_response = is_request;
    pos = std::min(request, response) + 1;
  }
  EXPECT_FALSE(expect_response);
  EXPECT_GT(requests, 40u);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The report ends at a failed fetch; a fetch already under way for a later
// service whose answer never comes (no time limit set) is abandoned rather
// than waited for, so the command ends as one service at a time would.
TEST(VerifyAhead, AStalledLaterFetchDoesNotHoldUpTheEnd) {
  const std::vector<std::string> args = {"--fault", "/api/v1/consistent-db=status:500", "--fault",
                                         "/api/v1/hybrid-cache=stall"};
  auto one = verifyAll(args, "1");
  auto start = std::chrono::steady_clock::now();
  auto ahead = verifyAll(args, "8");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(ahead.status, one.status);  // not killed by the run's time limit
  EXPECT_EQ(ahead.out, one.out);
  EXPECT_LT(took, std::chrono::seconds(15));
}

}  // namespace
}  // namespace e2e
