// console-api: show, set after one probe request, unset; the saved settings.
#include <gtest/gtest.h>

#include "sdk/json/value.h"
#include "tests/e2e/binary.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

// Relative to the temporary home, and separate from the host's own .cirrova/config.json.
const std::string kSettings = ".cirrova/plugins/offerwright/config.json";

// Reads the file anew at each call, so it shows what the latest run left. Text that does not parse
// gives a default Value, and the comparison fails instead of an empty result being dereferenced.
sdk::json::Value settings(const Binary& bin) {
  auto parsed = sdk::json::Parse(bin.Home().Read(kSettings));
  return parsed ? *parsed : sdk::json::Value();
}

TEST(ConsoleAPI, ShowWithNothingSavedIgnoresTheEnvironment) {
  Binary bin;
  // An endpoint in the environment must not be reported as the saved one.
  bin.SetEnv("CONSOLE_API_ENDPOINT", "https://console.example");
  auto r = bin.Run({"console-api"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "No console api endpoint set. Use 'cv catalog console-api' to set a console "
            "endpoint.\n");
  EXPECT_EQ(r.err, "");
}

TEST(ConsoleAPI, SetProbesThenSavesTheNormalisedEndpoint) {
  auto server = FakeServer::Https();
  // Any path gets 200, so the probed path is judged from the recorded request; the HTML body shows
  // that the answer need not be JSON.
  server->Fallback([](const testsupport::RecordedRequest&) { return Reply{200, {}, "<html/>"}; });
  std::string host = "127.0.0.1:" + std::to_string(server->Port());
  struct Case {
    std::string typed, saved, probed_target;
  };
  const Case cases[] = {
      {host, "https://" + host, "/"},
      {"https://" + host + "/", "https://" + host, "/"},
      {"https://" + host + "/my%20console", "https://" + host + "/my%20console", "/my%20console"},
  };
  Binary bin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // One server and one home serve all cases; without this the count below would include earlier
    // probes.
    server->ClearRequests();
    auto r = bin.Run({"console-api", c.typed, "--skip-ssl-validation"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Setting console api endpoint to " + c.typed +
                         "...\nOK\nConsole API endpoint: " + c.saved + "\n");
    auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, c.probed_target);
    auto saved = settings(bin);
    EXPECT_EQ(saved["ConsoleApiEndpoint"], c.saved);
    EXPECT_EQ(saved["ConsoleApiSkipSSLValidation"], true);
    auto show = bin.Run({"console-api"});
    EXPECT_EQ(show.out, "Console API endpoint: " + c.saved + "\n");
  }
}

TEST(ConsoleAPI, SettingWithoutSkipWritesFalseAndAFailedProbeSavesNothing) {
  FakeServer server;
  server.Route("GET", "/", {200, {}, ""});
  Binary bin;
  // Saves true first, so the next run has to overwrite it with false.
  ASSERT_EQ(bin.Run({"console-api", server.URL(), "--skip-ssl-validation"}).status, 0);
  ASSERT_EQ(bin.Run({"console-api", server.URL()}).status, 0);
  EXPECT_EQ(settings(bin)["ConsoleApiSkipSSLValidation"], false);

  std::string before = bin.Home().Read(kSettings);
  auto r = bin.Run({"console-api", server.URL() + "/missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Setting console api endpoint to " + server.URL() +
                       "/missing...\nFAILED\nError response from server. Status code: 404; "
                       "message: no route\n\n");
  EXPECT_EQ(bin.Home().Read(kSettings), before);
}

TEST(ConsoleAPI, UnsetAndUsage) {
  FakeServer server;
  server.Route("GET", "/", {200, {}, ""});
  Binary bin;
  ASSERT_EQ(bin.Run({"console-api", server.URL()}).status, 0);
  auto unset = bin.Run({"console-api", "--unset", "extra", "words"});
  EXPECT_EQ(unset.status, 0);
  EXPECT_EQ(unset.out, "Unsetting console api endpoint...\nOK\n\nNo console api endpoint set.\n");
  EXPECT_EQ(settings(bin), sdk::json::Value(sdk::json::Object{}));
  // The one request is the probe of the set; unsetting sends nothing.
  EXPECT_EQ(server.Requests().size(), 1u);

  auto two = bin.Run({"console-api", "a", "b"});
  EXPECT_EQ(two.status, 2);
  // The first 24 characters are the FAILED line and the usage line with their line ends (7 + 17);
  // the rest is left open.
  EXPECT_EQ(two.out.substr(0, 24), "FAILED\nIncorrect Usage.\n");
}

}  // namespace
}  // namespace e2e
