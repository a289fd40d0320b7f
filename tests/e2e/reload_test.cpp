// reload-from-cf against a loopback resource catalog: the entry look-up, the
// reload request, scope, usage errors, catalog errors and the IAM token
// refresh on 401.
#include <gtest/gtest.h>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

std::vector<std::string> Targets(const FakeServer& server) {
  std::vector<std::string> targets;
  for (const auto& r : server.Requests()) targets.push_back(r.method + " " + r.target);
  return targets;
}

// The first line is printed before the reload is sent, as the refused reload in
// CatalogErrorsEndTheCommand shows; the other two follow its success.
const std::string kSuccess = "Refreshing service details...\nOK\nUpdate is successful\n";

// Follows the entry's name from the look-up answer into the body of the reload request, and checks
// that --global changes the query of both requests.
TEST(Reload, SendsTheServiceNameOfTheEntryInTheChosenScope) {
  struct Case {
    const char* name;
    std::string entry;
    bool global;
    std::string want_body;
  };
  // The first entry has both names and "cf-name" must win over "catalog-name". The second has no
  // metadata, so its plain name is sent.
  const Case cases[] = {
      {"original name preferred",
       R"({"id":"svc:1","name":"catalog-name","metadata":{"original_name":"cf-name"}})", false,
       R"({"service_name":"cf-name","service_id":"svc:1"})"},
      {"name when there is no original name", R"({"id":"svc:1","name":"catalog-name"})", true,
       R"({"service_name":"catalog-name","service_id":"svc:1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    server.Route("GET", "/api/v1/svc:1", {200, {}, c.entry});
    server.Route("POST", "/reload", {200, {}, ""});
    Binary bin;
    LogIn(bin, server.URL());
    std::vector<std::string> args{"reload-from-cf", "svc:1"};
    if (c.global) args.push_back("--global");
    auto r = bin.Run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, kSuccess);
    EXPECT_EQ(r.err, "");
    // The scope comes first in the look-up's query: with --global it reads
    // "?account=global&depth=0&include=%2A", without it "?depth=0&include=%2A".
    const std::string account = c.global ? "account=global&" : "";
    EXPECT_EQ(Targets(server),
              (std::vector<std::string>{
                  "GET /api/v1/svc:1?" + account + "depth=0&include=%2A",
                  std::string("POST /reload") + (c.global ? "?account=global" : "")}));
    auto requests = server.Requests();
    // Has to be an ASSERT: the next line indexes requests[1], which would be out of range if the
    // reload had not been sent.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, c.want_body);
    // Both requests must carry the stored IAM token, not just the one that changes something.
    for (const auto& request : requests) {
      EXPECT_EQ(request.Header("Authorization"), "Bearer iam-token");
      EXPECT_EQ(request.Header("Accept-Language"), "*");
    }
  }
}

// Pins which check speaks first. Too many arguments are refused even when logged out, but a
// missing argument is reported only after the login check has passed.
TEST(Reload, UsageErrorsInTheirOrderAroundTheLoginCheck) {
  FakeServer server;
  struct Case {
    const char* name;
    bool logged_in;
    std::vector<std::string> args;
    std::string out;
  };
  // The second and third cases pass the same arguments and differ only in the login, which is what
  // separates the two messages. An empty ID counts as a missing one.
  const Case cases[] = {
      {"two arguments, before the login check",
       false,
       {"reload-from-cf", "a", "b"},
       "FAILED\nInvalid usage\n\n"},
      {"no argument, not logged in: the login check first",
       false,
       {"reload-from-cf"},
       "FAILED\nNo API endpoint set. Use 'cv api' to set an endpoint.\n\n"},
      {"no argument",
       true,
       {"reload-from-cf"},
       "FAILED\nIncorrect usage. Must specify entry ID\n\n"},
      {"empty argument",
       true,
       {"reload-from-cf", ""},
       "FAILED\nIncorrect usage. Must specify entry ID\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Binary bin;
    if (c.logged_in) LogIn(bin, server.URL());
    auto r = bin.Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
  // The server is shared by all cases, so this one check shows that no usage error led to a
  // request.
  EXPECT_TRUE(server.Requests().empty());
}

TEST(Reload, CatalogErrorsEndTheCommand) {
  struct Case {
    const char* name;
    Reply entry;
    Reply reload;
    std::string out;
    size_t requests;
  };
  // When the look-up fails the reload must not be sent, hence 1 request although a good reload
  // answer is ready. In the second case the progress line is already out when the error arrives.
  // The "%" in its body must come through unchanged, which it would not if the message were used
  // as a format string.
  const Case cases[] = {
      {"entry answered with code 404 in the body",
       {404, {}, R"({"code":404,"message":"Entry svc:1 not found"})"},
       {200, {}, ""},
       "FAILED\n[404] Entry svc:1 not found\n\n",
       1},
      {"reload refused with a plain body",
       {200, {}, R"({"id":"svc:1","name":"n"})"},
       {500, {}, "100% broken"},
       "Refreshing service details...\nFAILED\n[500] 100% broken\n\n",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    server.Route("GET", "/api/v1/svc:1", c.entry);
    server.Route("POST", "/reload", c.reload);
    Binary bin;
    LogIn(bin, server.URL());
    auto r = bin.Run({"reload-from-cf", "svc:1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(server.Requests().size(), c.requests);
  }
}

// The ID must stay a single path segment. Its "/", "?" and "=" are sent as %2F, %3F and %3D, so
// "../reload?x=1" can neither climb to /reload nor add a query parameter of its own. No route is
// set for it, so the command fails after that one request.
TEST(Reload, AnIDCannotReachAnotherPath) {
  FakeServer server;
  Binary bin;
  LogIn(bin, server.URL());
  auto r = bin.Run({"reload-from-cf", "../reload?x=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Targets(server),
            std::vector<std::string>{"GET /api/v1/..%2Freload%3Fx%3D1?depth=0&include=%2A"});
}

TEST(Reload, ExpiredIAMTokenIsRefreshedOnceAndStored) {
  FakeServer server;
  // The answers are given in turn: the first look-up is refused, the repeat succeeds.
  server.Sequence("GET", "/api/v1/svc:1",
                  {{401, {}, R"({"code":401,"message":"expired"})"},
                   {200, {}, R"({"id":"svc:1","name":"n"})"}});
  server.Route("POST", "/reload", {200, {}, ""});
  server.Route("POST", "/identity/token",
               {200, {}, R"({"access_token":"fresh","token_type":"Bearer","refresh_token":"r2",
                             "uaa_token":"u2","uaa_refresh_token":"ur2"})"});
  Binary bin;
  LogIn(bin, server.URL());
  auto r = bin.Run({"reload-from-cf", "svc:1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, kSuccess);
  auto requests = server.Requests();
  // The four are the look-up, the renewal, the same look-up again and the reload. The indexes
  // below rely on this order.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer iam-token");
  EXPECT_EQ(requests[1].path, "/identity/token");
  // The renewal must use the refresh token that was stored at login.
  EXPECT_NE(requests[1].body.find("refresh_token=iam-refresh"), std::string::npos);
  EXPECT_EQ(requests[2].target, requests[0].target);
  EXPECT_EQ(requests[2].Header("Authorization"), "Bearer fresh");
  EXPECT_EQ(requests[3].Header("Authorization"), "Bearer fresh");  // kept for later requests
  // The new tokens must also reach the file, or the next run would start with the expired one. The
  // stored value joins token_type and access_token: "Bearer" and "fresh" give "Bearer fresh".
  const std::string host_file = bin.Home().Read(".cirrova/config.json");
  EXPECT_NE(host_file.find(R"("IAMToken": "Bearer fresh")"), std::string::npos) << host_file;
  EXPECT_NE(host_file.find(R"("IAMRefreshToken": "r2")"), std::string::npos) << host_file;
}

// The token service itself turns the renewal down, so the user is told to log in again. Two
// locales, each with and without the client secret, make four cases; without the secret a further
// line names the missing variable.
TEST(Reload, RefusedRefreshSaysTheLoginExpired) {
  struct Case {
    const char* locale;
    const char* secret;  // OFFERWRIGHT_IAM_CLIENT_SECRET; null: not set
    std::string out;
  };
  const Case cases[] = {
      {.locale = "",
       .secret = "s",
       .out = "FAILED\nLogin expired. Use 'cv login' to relogin and try again.\n\n\n"},
      {.locale = "de_DE",
       .secret = "s",
       .out = "FEHLGESCHLAGEN\nAnmeldung abgelaufen. Melden Sie sich mit 'cv login' erneut an "
              "und versuchen Sie es noch einmal.\n\n\n"},
      // Logging in again cannot help: the way out is named.
      {.locale = "",
       .secret = nullptr,
       .out = "FAILED\nLogin expired. Use 'cv login' to relogin and try again.\n"
              "OFFERWRIGHT_IAM_CLIENT_SECRET is not set: IAM token renewals need the IAM client "
              "secret issued for the CLI client.\n\n\n"},
      {.locale = "de_DE",
       .secret = nullptr,
       .out = "FEHLGESCHLAGEN\nAnmeldung abgelaufen. Melden Sie sich mit 'cv login' erneut an "
              "und versuchen Sie es noch einmal.\nOFFERWRIGHT_IAM_CLIENT_SECRET ist nicht "
              "gesetzt: IAM-Token-Erneuerungen benötigen den für den CLI-Client ausgestellten "
              "IAM-Client-Schlüssel.\n\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + (c.secret ? " with the secret" : " without the secret"));
    FakeServer server;
    // A fixed route, not a sequence: every look-up gets 401, so a repeat would show up in the
    // request count.
    server.Route("GET", "/api/v1/svc:1", {401, {}, ""});
    server.Route("POST", "/identity/token",
                 {400, {}, R"({"errorCode":"CVNIM0407E","errorMessage":"refresh token expired"})"});
    Binary bin;
    bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", c.secret);
    LogIn(bin, server.URL(), {.locale = c.locale});
    auto r = bin.Run({"reload-from-cf", "svc:1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(server.Requests().size(), 2u);  // no second try without a new token
    // A refused renewal must leave the stored token as it was.
    EXPECT_NE(bin.Home().Read(".cirrova/config.json").find("Bearer iam-token"), std::string::npos);
  }
}

// A renewal answer without a refresh token keeps the stored one for the next
// renewal; one without an access token fails, and the request is not sent
// again without credentials.
TEST(Reload, RenewalAnswersMissingATokenLoseNothing) {
  {
    // First answer: a new access token but no refresh token. The command succeeds and stores the
    // new one.
    FakeServer server;
    server.Sequence("GET", "/api/v1/svc:1",
                    {{401, {}, ""}, {200, {}, R"({"id":"svc:1","name":"n"})"}});
    server.Route("POST", "/reload", {200, {}, ""});
    server.Route("POST", "/identity/token",
                 {200, {}, R"({"access_token":"fresh","token_type":"Bearer"})"});
    Binary bin;
    LogIn(bin, server.URL());
    auto r = bin.Run({"reload-from-cf", "svc:1"});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string host_file = bin.Home().Read(".cirrova/config.json");
    EXPECT_NE(host_file.find(R"("IAMToken": "Bearer fresh")"), std::string::npos) << host_file;
    // The old refresh token must survive; overwriting it with an empty value would make the next
    // renewal impossible.
    EXPECT_NE(host_file.find(R"("IAMRefreshToken": "iam-refresh")"), std::string::npos)
        << host_file;
  }
  {
    // Second answer: a refresh token but no access token, so there is nothing to repeat the
    // request with.
    FakeServer server;
    server.Route("GET", "/api/v1/svc:1", {401, {}, ""});
    server.Route("POST", "/identity/token",
                 {200, {}, R"({"token_type":"Bearer","refresh_token":"r2"})"});
    Binary bin;
    bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "s");
    LogIn(bin, server.URL());
    // Taken after LogIn so that the whole file can be compared at the end. Even the "r2" from the
    // incomplete answer must not be stored.
    const std::string before = bin.Home().Read(".cirrova/config.json");
    auto r = bin.Run({"reload-from-cf", "svc:1"});
    EXPECT_EQ(r.status, 1);
    // An answer without a token is no refusal: logging in again would not help.
    EXPECT_EQ(r.out, "FAILED\nCould not renew the login at " + server.URL() +
                         "/identity/token: The token service's answer holds no access token.\n\n");
    // One look-up and one renewal; a third request would be the look-up sent again without a
    // usable token.
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(bin.Home().Read(".cirrova/config.json"), before);
  }
}

}  // namespace
}  // namespace e2e
