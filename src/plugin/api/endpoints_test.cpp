/*
 * Checks how endpoints are derived and ranked, then two text helpers used for requests. The first
 * test calls endpointOfSubdomain directly. The fixture's tests build a plugin context from two
 * JSON files in a temporary folder, so ConsoleEndpoint and BSSCatalogEndpoint draw on the host
 * configuration through the same interface as the commands. The fixture clears both environment
 * variables first, since either one outranks whatever a test writes to the files.
 */
#include "plugin/api/endpoints.h"

#include <gtest/gtest.h>

#include "plugin/api/services.h"
#include "plugin/helpers/endpoint.h"
#include "sdk/configuration/core_config.h"
#include "tests/support/temp_home.h"

namespace plugin::api {
namespace {

using testsupport::ScopedEnv;

TEST(Endpoints, SubdomainRule) {
  static const struct {
    const char* endpoint;
    const char* want;
  } kCases[] = {
      {"https://api.example.com", "https://console.example.com"},
      {"api.example.com", "console.example.com"},
      {"http://api.example.com:8080/x/y", "http://console.example.com:8080/x/y"},
      {"https://api.eu-de.cloud.example", "https://console.eu-de.cloud.example"},
      {"localhost:8080", "localhost:8080"},
      // An IP address has no first label: every service is on that host.
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://10.1.2.3/x.y", "https://10.1.2.3/x.y"},
      {"192.168.0.1", "192.168.0.1"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"https://[2001:db8::1.2.3.4]", "https://[2001:db8::1.2.3.4]"},
      {"https://[fe80::1%25eth0.1]:8443", "https://[fe80::1%25eth0.1]:8443"},
      {"https://user@10.0.0.1:1", "https://user@10.0.0.1:1"},
      // Host names that only look like addresses get the subdomain.
      {"https://1.2.3.example.com", "https://console.2.3.example.com"},
      {"https://1.2.3.4.5", "https://console.2.3.4.5"},
      {"HTTPS://api.example.com", "console.example.com"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.endpoint);
    EXPECT_EQ(endpointOfSubdomain(c.endpoint, "console"), c.want);
  }
}

class EndpointSources : public testing::Test {
 protected:
  // Leaving `console` empty lets ConsoleEndpoint fall through to the endpoint derived from `api`.
  // Both values are pasted into the JSON unescaped, so they must not contain quotes or
  // backslashes.
  std::unique_ptr<sdk::plugin::PluginContext> Context(const std::string& api,
                                                      const std::string& console = "") {
    dir_.Write("cf.json", R"({"ConfigVersion":3,"Target":")" + api + R"("})");
    dir_.Write("cv.json", R"({"ConsoleEndpoint":")" + console + R"("})");
    auto core = sdk::configuration::NewCoreConfigFromPath((dir_.Path() / "cf.json").string(),
                                                          (dir_.Path() / "cv.json").string(),
                                                          [](const sdk::Error&) {});
    return sdk::plugin::CreatePluginContext((dir_.Path() / "plugin").string(), std::move(core));
  }
  testsupport::TempDir dir_;
  // Held for the whole test, so that a value in the developer's own shell cannot decide the
  // result.
  ScopedEnv console_env_{"CONSOLE_API_ENDPOINT", nullptr};
  ScopedEnv bss_env_{"BSS_CATALOG_API_ENDPOINT", nullptr};
};

TEST_F(EndpointSources, ConsoleAndBSSFromTheAPIEndpoint) {
  static const struct {
    const char* api;
    const char* console;
    const char* bss;
  } kCases[] = {
      {"https://api.example.com", "https://console.example.com",
       "https://provision-catalog.example.com"},
      {"api.example.com", "https://console.example.com", "https://provision-catalog.example.com"},
      {"myhost:8443", "https://myhost:8443", "https://myhost:8443"},
      {"HTTPS://api.example.com", "https://console.example.com",
       "https://provision-catalog.example.com"},
      {"", "https://", "https://"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.api);
    auto context = Context(c.api);
    EXPECT_EQ(ConsoleEndpoint(*context), c.console);
    EXPECT_EQ(BSSCatalogEndpoint(*context), c.bss);
  }
}

// Sources are added from the lowest rank to the highest while the earlier ones stay in place, so
// each expectation shows the new source winning over those below it.
TEST_F(EndpointSources, OrderOfSources) {
  auto context = Context("https://api.example.com", "https://host-console.example");
  EXPECT_EQ(ConsoleEndpoint(*context), "https://host-console.example");
  ASSERT_TRUE(context->PluginConfig().Set("ConsoleApiEndpoint", "https://saved.example"));
  EXPECT_EQ(ConsoleEndpoint(*context), "https://saved.example");
  {
    // The value has no scheme and a trailing slash, so this also shows that an environment value
    // is normalised. The block keeps the override away from the steps after it.
    ScopedEnv env("CONSOLE_API_ENDPOINT", "env.example/");
    EXPECT_EQ(ConsoleEndpoint(*context), "https://env.example");
  }
  ScopedEnv bss("BSS_CATALOG_API_ENDPOINT", "http://bss.example/");
  EXPECT_EQ(BSSCatalogEndpoint(*context), "http://bss.example");
}

// In "/a//b/../c/" the doubled slash collapses, ".." cancels "b" and the last slash is dropped,
// giving "/a/c". At the root ".." has nothing to cancel and disappears. Percent escapes pass
// through undecoded.
TEST(CleanPath, Lexical) {
  static const struct {
    const char* in;
    const char* want;
  } kCases[] = {
      {"", "/"},
      {"v2/services", "/v2/services"},
      {"/a//b/../c/", "/a/c"},
      {"/../x", "/x"},
      {"/./a/.", "/a"},
      // The query is not a path: "/../" and "//" in it stay.
      {"/v2/services?q=a/../b", "/v2/services?q=a/../b"},
      {"/v2/./services/?page=2&u=http://x//y", "/v2/services?page=2&u=http://x//y"},
      {"?page=2", "/?page=2"},
      {"/templates/my%20id", "/templates/my%20id"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(helpers::cleanPath(c.in), c.want);
  }
}

// Each locale gives its full tag, then shorter prefixes, and the list ends with the English
// defaults. "en_US.UTF-8" loses its encoding suffix and then equals those defaults, so nothing is
// listed twice; "C" adds nothing.
TEST(AcceptLangs, MostSpecificFirstWithoutRepeats) {
  using V = std::vector<std::string>;
  EXPECT_EQ(acceptLangs("fr_FR", "de-DE"), (V{"fr-fr", "fr", "de-de", "de", "en-us", "en"}));
  EXPECT_EQ(acceptLangs("", ""), (V{"en-us", "en"}));
  EXPECT_EQ(acceptLangs("en_US.UTF-8", "C"), (V{"en-us", "en"}));
  EXPECT_EQ(acceptLangs("zh_Hans_CN", ""), (V{"zh-hans-cn", "zh-hans", "zh", "en-us", "en"}));
}

}  // namespace
}  // namespace plugin::api
