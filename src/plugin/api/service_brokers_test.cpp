/*
 * Runs the console's broker lookup end to end, from NewServiceBrokers down to HTTP, against a
 * loopback server. The fixture writes configuration files into a temporary directory, builds a
 * plugin context from them and settles the choice of service through the environment. The tests
 * then set up replies and call Find with the console address to use, which need not be that of the
 * running server.
 */
#include "plugin/api/service_brokers.h"

#include <gtest/gtest.h>

#include "plugin/errors/errors.h"
#include "sdk/configuration/core_config.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

namespace plugin::api {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

// The console's broker lookup: whatever the console answers that is not an
// existing broker means "not found"; no answer at all says nothing about the
// broker, and the failure is reported as it is.
class ConsoleBrokerLookup : public testing::Test {
 protected:
  void SetUp() override {
    // The loopback server is also the authorization endpoint, so a token renewal after a 401
    // reaches it and can be answered by a test.
    dir_.Write("cf.json", R"({"ConfigVersion":3,"Target":"https://api.example","APIVersion":"2",)"
                          R"("AuthorizationEndpoint":")" +
                              server_.URL() +
                              R"(","AccessToken":"bearer old","RefreshToken":"r1"})");
    dir_.Write("cv.json", "{}");
    auto core = sdk::configuration::NewCoreConfigFromPath((dir_.Path() / "cf.json").string(),
                                                          (dir_.Path() / "cv.json").string(),
                                                          [](const sdk::Error&) {});
    context_ = sdk::plugin::CreatePluginContext((dir_.Path() / "plugin").string(), std::move(core));
  }
  sdk::Result<models::ServiceBroker> Find(const std::string& console) {
    testsupport::ScopedEnv endpoint("CONSOLE_API_ENDPOINT", console.c_str());
    // The brokers are built anew on each call, while the variable is set, so that each lookup uses
    // the address it was given.
    return NewServiceBrokers(*context_)->FindByName("b");
  }

  // With "ACE" the console is chosen at once and no GET /info probe is sent.
  testsupport::ScopedEnv choice_{"SERVICE_BROKER_ENDPOINT", "ACE"};
  FakeServer server_;
  testsupport::TempDir dir_;
  std::unique_ptr<sdk::plugin::PluginContext> context_;
};

TEST_F(ConsoleBrokerLookup, AnAnswerThatIsNoBrokerIsNotFound) {
  // The last reply decodes without error but lacks "broker_exists", so it checks the flag and not
  // the status.
  for (const Reply& answer : {Reply{404, {}, ""}, Reply{500, {}, R"({"statusCode":500})"},
                              Reply{200, {}, R"({"name":"b"})"}}) {
    SCOPED_TRACE(answer.body);
    server_.Route("GET", "/rest/services/getServiceBrokerInfo/b", answer);
    auto found = Find(server_.URL());
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().Is(errors::kModelNotFoundError));
    EXPECT_EQ(found.error().Text(), "Service broker 'b' was not found.");
  }
}

TEST_F(ConsoleBrokerLookup, NoAnswerIsReportedAsItIs) {
  int closed_port;
  {
    // Starting a server and letting it go yields a port that was in use a moment ago and now has
    // no listener, so a connection to it fails without an answer.
    FakeServer gone;
    closed_port = gone.Port();
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port);
  auto unreachable = Find(closed);
  ASSERT_FALSE(unreachable);
  EXPECT_FALSE(unreachable.error().Is(errors::kModelNotFoundError));
  // Only the start is compared, because the rest is the connection error, whose wording depends on
  // the system.
  EXPECT_TRUE(unreachable.error().Text().starts_with("Get \"" + closed +
                                                     "/rest/services/getServiceBrokerInfo/b\": "))
      << unreachable.error().Text();

  // An expired login that cannot be renewed.
  server_.Route("GET", "/rest/services/getServiceBrokerInfo/b", {401, {}, ""});
  // The renewal is refused too, so the lookup has to report the login and must not take the 401
  // for a missing broker.
  server_.Route("POST", "/oauth/token", {401, {}, R"({"error":"invalid_token"})"});
  auto expired = Find(server_.URL());
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().Text(), "Login expired. Use 'cv login' to relogin and try again.\n");
}

}  // namespace
}  // namespace plugin::api
