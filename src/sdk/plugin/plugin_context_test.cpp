/*
 * Checks a plug-in context against real host files in a temporary directory. A test writes cf.json
 * (Cloud Foundry side) or cv.json (host CLI side) first, builds a context over them, then compares
 * what the getters return. The renewal tests add a fake token server whose URL goes into the files
 * as the endpoint, and look at three places: the returned token, the requests the server recorded
 * and the files on disk. Failures of the host files are collected in the fixture, so a test that
 * wants none has to check that list.
 */
#include "sdk/plugin/plugin_context.h"

#include <gtest/gtest.h>

#include "sdk/json/value.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

namespace sdk::plugin {
namespace {

using testsupport::ScopedEnv;

// Gives a test its own directory and error list. The context's error handler refers back to the
// fixture, so a context must not outlive it; the tests keep theirs in locals.
class PluginContextTest : public testing::Test {
 protected:
  // Write the files before calling this. The path of cf.json goes first and that of cv.json
  // second. The handler only records a failure, where StopOnConfigurationError would end the test
  // process.
  std::unique_ptr<PluginContext> Context() {
    auto core = configuration::NewCoreConfigFromPath(
        (dir_.Path() / "cf.json").string(), (dir_.Path() / "cv.json").string(),
        [this](const sdk::Error& e) { config_errors_.push_back(e.Text()); });
    return CreatePluginContext((dir_.Path() / "plugins" / "offerwright").string(), std::move(core));
  }
  // Reads the file itself, past the context, to show what was really stored. The parse result is
  // dereferenced unchecked, so the file must hold valid JSON.
  json::Value ReadJSON(const std::string& name) { return *json::Parse(dir_.Read(name)); }

  testsupport::TempDir dir_;
  std::vector<std::string> config_errors_;
};

// A variable that is unset and one that is empty must give the same result: the host's setting for
// trace and color, "cv" for the CLI name, empty for the namespace.
TEST_F(PluginContextTest, EnvironmentOverrides) {
  dir_.Write("cv.json", R"({"Trace": "host-trace", "ColorEnabled": "true"})");
  struct Case {
    const char* trace;
    const char* color;
    const char* cli;
    const char* ns;
    std::string want_trace, want_color, want_cli, want_ns;
  };
  // The mixed case of "/tmp/Trace.log" and "TRUE" would show up a value that was lower-cased or
  // turned into a boolean on the way.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "host-trace", "true", "cv", ""},
      {"", "", "", "", "host-trace", "true", "cv", ""},
      {"/tmp/Trace.log", "false", "cirrova", "catalog", "/tmp/Trace.log", "false", "cirrova",
       "catalog"},
      {"TRUE", "yes", "x", "y", "TRUE", "yes", "x", "y"},
  };
  // One context serves all rows, so the overrides must be read at each call; values kept from
  // creation would fail the later rows.
  auto context = Context();
  // A NO_COLOR in the developer's own environment would turn the expected "true" of the first two
  // rows into "false".
  ScopedEnv no_color("NO_COLOR", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want_trace + " " + c.want_color);
    ScopedEnv trace("CIRROVA_TRACE", c.trace), color("CIRROVA_COLOR", c.color),
        cli("CIRROVA_CLI", c.cli), ns("CIRROVA_PLUGIN_NAMESPACE", c.ns);
    EXPECT_EQ(context->Trace(), c.want_trace);
    EXPECT_EQ(context->ColorEnabled(), c.want_color);
    EXPECT_EQ(context->CLIName(), c.want_cli);
    EXPECT_EQ(context->CommandNamespace(), c.want_ns);
  }
}

// The order of precedence is CIRROVA_COLOR, then NO_COLOR, then the host's "true", and an empty
// variable is passed over at each step.
TEST_F(PluginContextTest, NoColorReadsAsTheHostsFalse) {
  dir_.Write("cv.json", R"({"ColorEnabled": "true"})");
  struct Case {
    const char* no_color;
    const char* color;  // CIRROVA_COLOR
    const char* want;
  };
  // For example, "yes" with an empty CIRROVA_COLOR gives "false", since the empty one does not
  // count; an empty NO_COLOR leaves the host's "true"; and "TRUE" wins over NO_COLOR with its case
  // kept.
  const Case cases[] = {
      {"1", nullptr, "false"}, {"yes", "", "false"},  {"", nullptr, "true"},
      {"1", "true", "true"},   {"1", "TRUE", "TRUE"},
  };
  auto context = Context();
  for (const auto& c : cases) {
    // Only the color can be null in these rows, and a null pointer must not be appended to a
    // string, so it alone is replaced by a word.
    SCOPED_TRACE(std::string("NO_COLOR=") + c.no_color +
                 " CIRROVA_COLOR=" + (c.color ? c.color : "(unset)"));
    ScopedEnv no_color("NO_COLOR", c.no_color), color("CIRROVA_COLOR", c.color);
    EXPECT_EQ(context->ColorEnabled(), c.want);
  }
}

TEST_F(PluginContextTest, ReadsThroughTheHostFiles) {
  dir_.Write("cv.json", R"({"Account": {"GUID": "acc-1"}, "IAMEndpoint": "https://iam.example",
                            "RegionType": "public", "Locale": "fr_FR"})");
  dir_.Write("cf.json", R"({"ConfigVersion": 3, "Target": "https://api.example",
                            "APIVersion": "2.0", "AccessToken": "bearer x"})");
  auto context = Context();
  EXPECT_EQ(context->AccountID(), "acc-1");
  EXPECT_EQ(context->IAMTokenEndpoint(), "https://iam.example");
  EXPECT_EQ(context->CloudType(), "public");
  EXPECT_EQ(context->Locale(), "fr_FR");
  EXPECT_TRUE(context->HasAPIEndpoint());
  // cv.json holds no token here, so the login has only the AccessToken of cf.json to rest on.
  EXPECT_TRUE(context->IsLoggedIn());
  // Neither file mentions the version check: an absent setting must read as enabled.
  EXPECT_TRUE(context->VersionCheckEnabled());
  // Only the last path component is compared, because the temporary directory in front of it
  // differs between runs.
  EXPECT_EQ(std::filesystem::path(context->PluginDirectory()).filename(), "offerwright");
  EXPECT_TRUE(config_errors_.empty());
}

// The answer's type and token are joined with a space, "bearer" and "new" giving "bearer new", and
// that full form is what is returned, held in memory and stored.
TEST_F(PluginContextTest, UAARefreshStoresBothTokensKeepingUnknownKeys) {
  testsupport::FakeServer server;
  server.Route("POST", "/oauth/token",
               {200, {}, R"({"access_token":"new","token_type":"bearer","refresh_token":"r2"})"});
  dir_.Write("cf.json", R"({"ConfigVersion": 3, "AuthorizationEndpoint": ")" + server.URL() +
                            R"(", "AccessToken": "bearer old", "RefreshToken": "r1",
                            "FutureKey": {"b": 1, "a": [true, null]}})");
  auto context = Context();
  auto token = context->RefreshUAAToken();
  ASSERT_TRUE(token) << token.error().Text();
  EXPECT_EQ(*token, "bearer new");
  EXPECT_EQ(context->UAAToken(), "bearer new");
  EXPECT_EQ(context->UAARefreshToken(), "r2");

  auto requests = server.Requests();
  // Stops the test here if the count is wrong, since the next lines index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=r1&scope=");
  EXPECT_EQ(requests[0].Header("Authorization"), "Basic Y2Y6");  // "cf:"

  auto file = ReadJSON("cf.json");
  EXPECT_EQ(file["AccessToken"], "bearer new");
  EXPECT_EQ(file["RefreshToken"], "r2");
  // The rewrite must carry along a key it does not know, with its nested list and null. The
  // expected text names a before b although the file had b first.
  EXPECT_EQ(file["FutureKey"], *json::Parse(R"({"a": [true, null], "b": 1})"));
  EXPECT_TRUE(config_errors_.empty());
}

TEST_F(PluginContextTest, IAMRefreshStoresIntoTheHostFile) {
  testsupport::FakeServer server;
  server.Route("POST", "/identity/token",
               {200, {}, R"({"access_token":"iam-new","token_type":"Bearer","refresh_token":"ir2",
                             "uaa_token":"u","uaa_refresh_token":"ur"})"});
  dir_.Write("cv.json", R"({"IAMEndpoint": ")" + server.URL() +
                            R"(", "IAMRefreshToken": "ir1", "Unknown": "kept"})");
  auto context = Context();
  auto token = context->RefreshIAMToken();
  ASSERT_TRUE(token) << token.error().Text();
  EXPECT_EQ(*token, "Bearer iam-new");
  auto file = ReadJSON("cv.json");
  // The type is taken over as the service spelled it: "Bearer" here, "bearer" in the UAA test.
  EXPECT_EQ(file["IAMToken"], "Bearer iam-new");
  EXPECT_EQ(file["IAMRefreshToken"], "ir2");
  EXPECT_EQ(file["Unknown"], "kept");
  ASSERT_EQ(server.Requests().size(), 1u);
  // Looks only for the refresh token that was sent and leaves the rest of the form body open.
  EXPECT_NE(server.Requests()[0].body.find("refresh_token=ir1"), std::string::npos);
}

TEST_F(PluginContextTest, RefreshFailuresLeaveTheTokensAlone) {
  // No IAM endpoint: no request at all.
  dir_.Write("cv.json", R"({"IAMToken": "Bearer old", "IAMRefreshToken": "ir1"})");
  // With no IAMEndpoint in cv.json the renewal must fail before it reaches the network, and the
  // old token stays readable.
  auto context = Context();
  auto iam = context->RefreshIAMToken();
  ASSERT_FALSE(iam);
  EXPECT_EQ(iam.error().Text(), "IAM endpoint is not set");
  EXPECT_EQ(context->IAMToken(), "Bearer old");

  testsupport::FakeServer server;
  server.Route("POST", "/oauth/token",
               {401, {}, R"({"error":"invalid-token","error_description":"expired"})"});
  dir_.Write("cf.json", R"({"ConfigVersion": 3, "AuthorizationEndpoint": ")" + server.URL() +
                            R"(", "AccessToken": "bearer old", "RefreshToken": "r1"})");
  // cf.json was written after the first context was made, so a new context is built to start from
  // it.
  auto fresh = Context();
  auto uaa = fresh->RefreshUAAToken();
  ASSERT_FALSE(uaa);
  // The text combines the service's error code, worded as "Invalid token", with its description
  // "expired".
  EXPECT_EQ(uaa.error().Text(), "Invalid token: expired");
  EXPECT_EQ(fresh->UAAToken(), "bearer old");
  // The file is checked besides the getter, as a failed renewal could spoil one and leave the
  // other intact.
  EXPECT_EQ(ReadJSON("cf.json")["AccessToken"], "bearer old");
}

// A run whose token was refused finds another one in the host file, stored
// by another run meanwhile: that one is used, and nothing is renewed. Only a
// refused token that is still the stored one is renewed.
TEST_F(PluginContextTest, ATokenAnotherRunRenewedIsUsedAsItIs) {
  testsupport::FakeServer server;
  server.Route("POST", "/oauth/token",
               {200, {}, R"({"access_token":"new","token_type":"bearer","refresh_token":"r3"})"});
  server.Route("POST", "/identity/token",
               {200, {}, R"({"access_token":"new","token_type":"Bearer","refresh_token":"r3"})"});
  dir_.Write("cf.json", R"({"ConfigVersion": 3, "AuthorizationEndpoint": ")" + server.URL() +
                            R"(", "AccessToken": "bearer old", "RefreshToken": "r1"})");
  dir_.Write("cv.json", R"({"IAMEndpoint": ")" + server.URL() +
                            R"(", "IAMToken": "Bearer old", "IAMRefreshToken": "r1"})");
  auto context = Context();
  // Both tokens are read before the files change, so this run surely holds the old ones. A context
  // that first loaded the files afterwards would take "theirs" for its own token and renew it.
  EXPECT_EQ(context->UAAToken(), "bearer old");
  EXPECT_EQ(context->IAMToken(), "Bearer old");
  // Writing the files directly plays the part of the other run: new access token, and r2 in place
  // of r1.
  dir_.Write("cf.json", R"({"ConfigVersion": 3, "AuthorizationEndpoint": ")" + server.URL() +
                            R"(", "AccessToken": "bearer theirs", "RefreshToken": "r2"})");
  dir_.Write("cv.json", R"({"IAMEndpoint": ")" + server.URL() +
                            R"(", "IAMToken": "Bearer theirs", "IAMRefreshToken": "r2"})");
  // With value_or a failed refresh shows as a plain mismatch with "failed", without reading a
  // value that is not there.
  EXPECT_EQ(context->RefreshUAAToken().value_or("failed"), "bearer theirs");
  EXPECT_EQ(context->RefreshIAMToken().value_or("failed"), "Bearer theirs");
  EXPECT_TRUE(server.Requests().empty());

  // Refused again: now the stored token is the refused one, and is renewed
  // with the refresh token stored by the other run.
  EXPECT_EQ(context->RefreshUAAToken().value_or("failed"), "bearer new");
  EXPECT_EQ(context->RefreshIAMToken().value_or("failed"), "Bearer new");
  // The requests are in the order of the calls above: UAA first, IAM second.
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find("refresh_token=r2"), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[1].body.find("refresh_token=r2"), std::string::npos) << requests[1].body;
  EXPECT_EQ(ReadJSON("cf.json")["RefreshToken"], "r3");
  EXPECT_EQ(ReadJSON("cv.json")["IAMToken"], "Bearer new");
  EXPECT_TRUE(config_errors_.empty());
}

// A token service may leave the refresh token out of a renewal answer; one
// that leaves the access token out has renewed nothing.
TEST_F(PluginContextTest, RenewalAnswersMissingATokenLoseNothing) {
  struct Case {
    const char* name;
    std::string answer;
    bool renewed;
    std::string token, refresh;  // stored afterwards
  };
  // In the third row the answer does bring a refresh token, r2, yet r1 must stay: without an
  // access token neither half of the pair is stored.
  const Case cases[] = {
      {.name = "no refresh token: the stored one stays",
       .answer = R"({"access_token":"new","token_type":"bearer"})",
       .renewed = true,
       .token = "bearer new",
       .refresh = "r1"},
      {.name = "an empty refresh token likewise",
       .answer = R"({"access_token":"new","token_type":"bearer","refresh_token":""})",
       .renewed = true,
       .token = "bearer new",
       .refresh = "r1"},
      {.name = "no access token: a failed renewal",
       .answer = R"({"token_type":"bearer","refresh_token":"r2"})",
       .renewed = false,
       .token = "bearer old",
       .refresh = "r1"},
      {.name = "an empty object likewise",
       .answer = "{}",
       .renewed = false,
       .token = "bearer old",
       .refresh = "r1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a server of its own, so both files are written again with the new address
    // before the context is built.
    testsupport::FakeServer server;
    server.Route("POST", "/oauth/token", {200, {}, c.answer});
    server.Route("POST", "/identity/token", {200, {}, c.answer});
    dir_.Write("cf.json", R"({"ConfigVersion": 3, "AuthorizationEndpoint": ")" + server.URL() +
                              R"(", "AccessToken": "bearer old", "RefreshToken": "r1"})");
    // The IAM token is written with a small "bearer" so that one expected value per row fits both
    // files.
    dir_.Write("cv.json", R"({"IAMEndpoint": ")" + server.URL() +
                              R"(", "IAMToken": "bearer old", "IAMRefreshToken": "r1"})");
    auto context = Context();
    auto uaa = context->RefreshUAAToken();
    auto iam = context->RefreshIAMToken();
    EXPECT_EQ(uaa.has_value(), c.renewed);
    EXPECT_EQ(iam.has_value(), c.renewed);
    if (!c.renewed) {
      EXPECT_EQ(uaa.error().Text(), "The token service's answer holds no access token.");
    }
    auto cf = ReadJSON("cf.json"), cv = ReadJSON("cv.json");
    EXPECT_EQ(cf["AccessToken"], c.token);
    EXPECT_EQ(cf["RefreshToken"], c.refresh);
    EXPECT_EQ(cv["IAMToken"], c.token);
    EXPECT_EQ(cv["IAMRefreshToken"], c.refresh);
  }
}

}  // namespace
}  // namespace sdk::plugin
