/*
 * Drives the API clients end to end against a local fake server: requests go out over real
 * connections, and the checks look at what the server recorded, at the decoded records and at the
 * error texts. The fixtures write the two configuration files first, then build a context from
 * them, then a client from the context, so any change to the files has to come before the context
 * is made. The cases cover token refresh, error bodies, the region's query parameter, walks over
 * linked pages and the sharing of TLS connections.
 */
#include "plugin/api/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "plugin/client/pages.h"
#include "plugin/errors/errors.h"
#include "plugin/models/models.h"
#include "sdk/configuration/core_config.h"
#include "sdk/json/value.h"
#include "sdk/trace/logger.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

namespace plugin::api {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

// A console or BSS service at `endpoint` with `on_error` (and no before
// handler).
client::Service At(std::string endpoint, client::ErrorHandler on_error,
                   sdk::plugin::PluginContext& context) {
  // Starting from the BSS service keeps the UAA token, the default headers and the console page
  // shape while setting no hook that adds "env_id", so recorded paths and queries are just what a
  // test asked for.
  client::Service service = BSSService(context);
  service.endpoint = std::move(endpoint);
  service.on_error = std::move(on_error);
  return service;
}

// Owns the server and a directory holding the configuration files. A test makes its own context
// through Context() once the files say what it needs.
class APIClientTest : public testing::Test {
 protected:
  // Can be called again within a test: it rewrites both files from the current region_id_, and a
  // context made afterwards sees the new region.
  void SetUp() override {
    // AuthorizationEndpoint points at the fake server, so token refreshes arrive there as POST
    // /oauth/token beside the API calls. "Keep" is an extra key that a later save of the file must
    // not lose.
    dir_.Write("cf.json", R"({"ConfigVersion":3,"Target":"https://api.example","APIVersion":"2",)"
                          R"("AuthorizationEndpoint":")" +
                              server_.URL() +
                              R"(","AccessToken":"bearer old","RefreshToken":"r1","Keep":[1]})");
    // With region_id_ empty this writes {"RegionID":""}, which stands for a region without an ID.
    dir_.Write("cv.json", R"({"RegionID":")" + region_id_ + R"("})");
  }
  // Builds a fresh context over the files in dir_. Errors reported by the configuration are
  // dropped by the empty callback, so a broken file shows up only in a test's later checks.
  std::unique_ptr<sdk::plugin::PluginContext> Context() {
    auto core = sdk::configuration::NewCoreConfigFromPath((dir_.Path() / "cf.json").string(),
                                                          (dir_.Path() / "cv.json").string(),
                                                          [](const sdk::Error&) {});
    return sdk::plugin::CreatePluginContext((dir_.Path() / "plugin").string(), std::move(core));
  }

  FakeServer server_;
  testsupport::TempDir dir_;
  // Goes into cv.json at the next SetUp(); setting it alone changes neither the file nor a context
  // already made.
  std::string region_id_;
};

// Expects four requests: x answered 401, the token refresh, x again with the new token, then y.
// The call to y must start with the new token, without another 401 and refresh.
TEST_F(APIClientTest, RefreshOnceOn401AndKeepTheNewToken) {
  server_.Sequence("GET", "/rest/x", {{401, {}, ""}, {200, {}, R"({"name":"b"})"}});
  server_.Route("POST", "/oauth/token",
                {200, {}, R"({"access_token":"new","token_type":"bearer","refresh_token":"r2"})"});
  server_.Route("GET", "/rest/y", {200, {}, "{}"});
  auto context = Context();
  // The endpoint ends in "/rest" and the paths come with and without a leading slash: "x" must
  // become /rest/x and "/y" must become /rest/y.
  PlatformClient client(At(server_.URL() + "/rest", ConsoleErrorHandler, *context), *context);
  models::Visibility ignored;
  auto first = client.Get("x", ignored);
  ASSERT_TRUE(first) << first.error->Text();
  ASSERT_TRUE(client.Get("/y", ignored));

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Header("Authorization"), "bearer old");
  EXPECT_EQ(requests[1].path, "/oauth/token");
  EXPECT_EQ(requests[2].path, "/rest/x");
  EXPECT_EQ(requests[2].Header("Authorization"), "bearer new");
  EXPECT_EQ(requests[3].Header("Authorization"), "bearer new");
  // Ties the test to this plugin version and to a Linux build; a new version number has to be
  // entered here too.
  EXPECT_EQ(requests[0].Header("User-Agent"), "offerwright CLI plugin v 0.2.8 /linux");
  // The two tags are en-us and en, from the built-in "en_US". The count holds as long as the
  // context's and the system's locales add no other language.
  EXPECT_EQ(requests[0].HeaderCount("Accept-Language"), 2u);
  auto file = sdk::json::Parse(dir_.Read("cf.json"));
  // The refreshed token is written back as type and token joined by a space: "bearer" and "new"
  // give "bearer new".
  EXPECT_EQ((*file)["AccessToken"], "bearer new");
  EXPECT_EQ((*file)["Keep"], *sdk::json::Parse("[1]"));
}

// The resource answers 401 every time, so the outcome depends on the refresh. In the first call
// the refresh works and the repeated request fails again, which must end in an error, not in
// another refresh. In the second call the refresh itself is refused.
TEST_F(APIClientTest, SecondUnauthorizedIsAServerErrorAndFailedRefreshIsLoginExpired) {
  server_.Route("GET", "/x", {401, {}, R"({"statusCode":401,"message":"no"})"});
  // One reply for each Get below, in that order: the first grants a token, the second refuses.
  server_.Sequence("POST", "/oauth/token",
                   {{200, {}, R"({"access_token":"new","token_type":"bearer"})"},
                    {401, {}, R"({"error":"invalid-token","error_description":"gone"})"}});
  auto context = Context();
  PlatformClient client(At(server_.URL(), BSSErrorHandler, *context), *context);
  auto twice = client.Get("/x");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error->Is(errors::kServerError));
  // This 401 is read from the body's "statusCode" by BSSErrorHandler, while StatusCode() below is
  // that of the outcome; here the two agree.
  EXPECT_EQ(twice.error->As<errors::ServerError>()->StatusCode, 401);
  EXPECT_EQ(twice.StatusCode(), 401);

  auto expired = client.Get("/x");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error->Text(), "Login expired. Use 'cv login' to relogin and try again.\n");
}

TEST_F(APIClientTest, ErrorHandlersOfTheTwoServices) {
  static const struct {
    const char* body;
    bool bss;
    // The server answers 500 in every case, so any other number here must have come from the body,
    // or is the 0 of a BSS body that decoded without a status, such as {} or null.
    int want_status;
    const char* want_message;
  } kCases[] = {
      // BSS keeps the status of its error object even when the object has
      // none; a description that would be empty says what the status line
      // said instead.
      {"{}", true, 0, "the server gave none (HTTP 500 Internal Server Error)"},
      {"{}", false, 500, "{}"},
      {R"({"statusCode":409,"message":"taken"})", true, 409, "taken"},
      {R"({"statusCode":409,"message":"taken"})", false, 409, "taken"},
      {R"({"statusCode":409})", false, 409,
       "the server gave none (HTTP 500 Internal Server Error)"},
      // The console's body is read member by member: one of the wrong type
      // is passed over, the other still counts.
      {R"({"statusCode":418,"message":5})", false, 418,
       "the server gave none (HTTP 500 Internal Server Error)"},
      {R"({"message":"m","statusCode":"418"})", false, 500,
       R"({"message":"m","statusCode":"418"})"},
      {R"({"statusCode":418,"message":5})", true, 500, R"({"statusCode":418,"message":5})"},
      {"not json", true, 500, "not json"},
      {"not json", false, 500, "not json"},
      {"null", true, 0, "the server gave none (HTTP 500 Internal Server Error)"},
      {"", true, 500, "the server gave none (HTTP 500 Internal Server Error)"},
      {" \n", false, 500, "the server gave none (HTTP 500 Internal Server Error)"},
  };
  auto context = Context();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.body) + (c.bss ? " bss" : " console"));
    // Sets the reply for the same path anew in each round, before the request, so each case gets
    // its own body.
    server_.Route("GET", "/e", {500, {}, c.body});
    PlatformClient client(
        At(server_.URL(), c.bss ? BSSErrorHandler : ConsoleErrorHandler, *context), *context);
    auto outcome = client.Get("/e");
    ASSERT_FALSE(outcome);
    // Stops the test on an error of another kind, since the lines below use the ServerError detail
    // without checking the pointer.
    ASSERT_TRUE(outcome.error->Is(errors::kServerError));
    EXPECT_EQ(outcome.error->As<errors::ServerError>()->StatusCode, c.want_status);
    EXPECT_EQ(outcome.error->As<errors::ServerError>()->Message, c.want_message);
    EXPECT_EQ(outcome.error->Text(),
              "Error response from server.\nStatus code: " + std::to_string(c.want_status) +
                  "\nDescription: " + c.want_message + ".");
  }
}

TEST_F(APIClientTest, ConsoleClientAddsEnvIdOnlyForARegionWithAnID) {
  server_.Fallback([](const testsupport::RecordedRequest&) { return Reply{200, {}, "{}"}; });
  // Leads ConsoleEndpoint to the fake server, since NewConsoleClient takes its address from the
  // context and not from At().
  testsupport::ScopedEnv console("CONSOLE_API_ENDPOINT", server_.URL().c_str());
  {
    auto context = Context();
    ASSERT_TRUE(NewConsoleClient(*context)->Get("/v2/services?b=1"));
  }
  region_id_ = "eu-de";
  // Rewrites cv.json with the new region. A second context and client are needed as well, because
  // ConsoleService reads the region once, when the service is built.
  SetUp();
  {
    auto context = Context();
    ASSERT_TRUE(NewConsoleClient(*context)->Get("/v2/services?b=1"));
  }
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/rest/v2/services?b=1");
  // The parameter joins the query the caller already gave: "?b=1" becomes "?b=1&env_id=eu-de".
  EXPECT_EQ(requests[1].target, "/rest/v2/services?b=1&env_id=eu-de");
}

// A catalog record read from a server answer exactly as from a file: keys
// matched whatever their letter case, bytes that are not UTF-8 repaired.
TEST_F(APIClientTest, AnswersDecodeIntoCatalogRecords) {
  // The byte E9 on its own is not valid UTF-8. Decoding replaces it with U+FFFD, the bytes EF BF
  // BD expected below, instead of failing the whole answer.
  server_.Route("GET", "/p",
                {200,
                 {},
                 "{\"NAME\":\"b\",\"Broker_URL\":\"caf\xe9\",\"visibilities\":"
                 "[{\"Organization_Name\":\"o\"}]}"});
  auto context = Context();
  PlatformClient client(At(server_.URL(), BSSErrorHandler, *context), *context);
  models::ServiceBrokerParams params;
  auto outcome = client.Get("/p", params);
  ASSERT_TRUE(outcome) << outcome.error->Text();
  EXPECT_EQ(params.Name, "b");
  EXPECT_EQ(params.URL, "caf\xEF\xBF\xBD");
  ASSERT_EQ(params.Visibilities.size(), 1u);
  EXPECT_EQ(params.Visibilities[0].Orgnization, "o");
}

// The smallest record a page can hold. Its VisitFields stays in the same namespace so that the
// decoder finds it by argument-dependent lookup.
struct Item {
  std::string id;
};
void VisitFields(Item& r, auto&& field) { field("id", r.id); }

// Covers the ways a walk ends: at an empty "next_url", at a callback that returns false, at a page
// without "resources", at a page already visited, and at once for an empty path.
TEST_F(APIClientTest, PaginatedWalk) {
  server_.Route("GET", "/v2/l",
                {200, {}, R"({"next_url":"/v2/l2","resources":[{"id":"a"},{"id":"b"}]})"});
  // A null list counts as a list without entries, whereas /v2/bad, which lacks the key altogether,
  // is an error.
  server_.Route("GET", "/v2/l2", {200, {}, R"({"next_url":"","resources":null})"});
  server_.Route("GET", "/v2/bad", {200, {}, R"({"next_url":""})"});
  server_.Route("GET", "/v2/loop", {200, {}, R"({"next_url":"/v2/loop2","resources":[]})"});
  // The doubled slash in "/v2//loop" must not hide that this is /v2/loop again, or the walk would
  // go round without end.
  server_.Route("GET", "/v2/loop2", {200, {}, R"({"next_url":"/v2//loop","resources":[]})"});
  auto context = Context();
  PlatformClient client(At(server_.URL(), ConsoleErrorHandler, *context), *context);

  std::vector<std::string> ids;
  auto all = client::WalkPages<Item>(client, "/v2/l", [&](Item item) {
    ids.push_back(item.id);
    return true;
  });
  ASSERT_TRUE(all) << all.error->Text();
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));

  server_.ClearRequests();
  ids.clear();
  // Returning false stops the walk after "a" and still counts as success. "b" is not handed over
  // and /v2/l2 is not requested, hence one request.
  auto first = client::WalkPages<Item>(client, "/v2/l", [&](Item item) {
    ids.push_back(item.id);
    return false;
  });
  ASSERT_TRUE(first);
  EXPECT_EQ(ids, (std::vector<std::string>{"a"}));
  EXPECT_EQ(server_.Requests().size(), 1u);

  auto bad = client::WalkPages<Item>(client, "/v2/bad", [](Item) { return true; });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error->Text(), "Error parsing JSON: the answer has no \"resources\"");

  auto loop = client::WalkPages<Item>(client, "/v2/loop", [](Item) { return true; });
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error->Text().find(server_.URL() + "/v2/loop"), std::string::npos);

  EXPECT_TRUE(client::WalkPages<Item>(client, "", [](Item) { return true; }));
}

// The walk of every page, from `path`: the IDs handed over,
// the pages told and the paths the server was asked for.
class WalkOfEveryPage : public APIClientTest {
 protected:
  // The base SetUp() must run first, since Context() reads the files it writes.
  void SetUp() override {
    APIClientTest::SetUp();
    context_ = Context();
    client_ = std::make_unique<PlatformClient>(At(server_.URL(), ConsoleErrorHandler, *context_),
                                               *context_);
  }
  // Clears the IDs, the page count and the recorded requests first, so a test can walk several
  // times and check each walk by itself.
  Outcome Walk(std::string_view path) {
    ids_.clear();
    pages_ = 0;
    server_.ClearRequests();
    return client::WalkPages<Item>(
        *client_, path,
        [&](Item&& item) {
          ids_.push_back(item.id);
          return true;
        },
        [&] { ++pages_; });
  }
  std::vector<std::string> RequestedPaths() {
    std::vector<std::string> paths;
    for (const auto& r : server_.Requests()) paths.push_back(r.path);
    return paths;
  }

  std::unique_ptr<sdk::plugin::PluginContext> context_;
  // Declared after context_, so it is destroyed before the context it was built with.
  std::unique_ptr<PlatformClient> client_;
  std::vector<std::string> ids_;
  size_t pages_ = 0;
};

TEST_F(WalkOfEveryPage, HandsOverEveryResourceInOrder) {
  server_.Route("GET", "/v2/l", {200, {}, R"({"next_url":"/v2/l2","resources":[{"id":"a"}]})"});
  server_.Route("GET", "/v2/l2", {200, {}, R"({"next_url":"/v2/l3","resources":[{"id":"b"}]})"});
  // The last page has no "next_url" at all, which ends the walk just as an empty one does.
  server_.Route("GET", "/v2/l3", {200, {}, R"({"resources":[{"id":"c"}]})"});
  auto all = Walk("/v2/l");
  ASSERT_TRUE(all) << all.error->Text();
  EXPECT_EQ(ids_, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(pages_, 3u);
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/v2/l", "/v2/l2", "/v2/l3"}));
}

// A page that names its next page twice: the last one counts.
TEST_F(WalkOfEveryPage, FollowsThePageAsDecodedNotTheGuess) {
  server_.Route("GET", "/v2/two",
                {200, {}, R"({"next_url":"/v2/wrong","resources":[],"next_url":"/v2/l3"})"});
  server_.Route("GET", "/v2/wrong", {200, {}, R"({"resources":[{"id":"never"}]})"});
  server_.Route("GET", "/v2/l3", {200, {}, R"({"resources":[{"id":"c"}]})"});
  auto two = Walk("/v2/two");
  ASSERT_TRUE(two) << two.error->Text();
  // Only the IDs are checked: a request for /v2/wrong would pass, but handing over its "never"
  // would not.
  EXPECT_EQ(ids_, (std::vector<std::string>{"c"}));
}

// Each page hands over only its own resources: none for a null list, a new
// one for an empty object, the last list of a page.
TEST_F(WalkOfEveryPage, EachPageHandsOverOnlyItsOwnResources) {
  server_.Route("GET", "/v2/r",
                {200, {}, R"({"next_url":"/v2/r2","resources":[{"id":"a"},{"id":"b"}]})"});
  server_.Route("GET", "/v2/r2", {200, {}, R"({"next_url":"/v2/r3","resources":null})"});
  server_.Route("GET", "/v2/r3", {200, {}, R"({"next_url":"/v2/r4","resources":[{}]})"});
  server_.Route("GET", "/v2/r4", {200, {}, R"({"resources":[{"id":"c"}],"resources":null})"});
  auto reread = Walk("/v2/r");
  ASSERT_TRUE(reread) << reread.error->Text();
  // Nothing may carry over between pages: the null list of r2 must not repeat "a" and "b", and the
  // empty object of r3 gives an empty ID. In r4 the null after the list leaves that list standing,
  // so "c" still arrives.
  EXPECT_EQ(ids_, (std::vector<std::string>{"a", "b", "", "c"}));
}

// A page that fails fails the walk, none of its resources handed over.
TEST_F(WalkOfEveryPage, APageThatFailsHandsNothingOver) {
  // The first resource is sound and the second has a number as its ID. "x" must be held back all
  // the same, so a page has to be decoded whole before its first resource is handed over.
  server_.Route("GET", "/v2/bad",
                {200, {}, R"({"next_url":"/v2/l2","resources":[{"id":"x"},{"id":5}]})"});
  server_.Route("GET", "/v2/none", {200, {}, R"({"next_url":"/v2/l2"})"});
  server_.Route("GET", "/v2/l2", {200, {}, R"({"resources":[{"id":"b"}]})"});
  auto bad = Walk("/v2/bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error->Text(),
            "Error parsing JSON: cannot unmarshal number into field id of type string");
  EXPECT_TRUE(ids_.empty());
  EXPECT_EQ(pages_, 0u);
  auto none = Walk("/v2/none");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error->Text(), "Error parsing JSON: the answer has no \"resources\"");
  EXPECT_TRUE(ids_.empty());
}

// A walk that comes back to its first page fails without fetching that page
// again.
TEST_F(WalkOfEveryPage, ARingFailsWithoutARepeatedFetch) {
  server_.Route("GET", "/v2/ring", {200, {}, R"({"next_url":"/v2/ring2","resources":[]})"});
  server_.Route("GET", "/v2/ring2", {200, {}, R"({"next_url":"/v2/ring","resources":[]})"});
  auto ring = Walk("/v2/ring");
  ASSERT_FALSE(ring);
  EXPECT_NE(ring.error->Text().find(server_.URL() + "/v2/ring"), std::string::npos);
  // The ring is noticed when ring2 names /v2/ring again, before a third request goes out.
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/v2/ring", "/v2/ring2"}));
}

// A list of one page is fetched once; no address, nothing to walk.
TEST_F(WalkOfEveryPage, OnePageIsFetchedOnceAndNoAddressNotAtAll) {
  server_.Route("GET", "/v2/l3", {200, {}, R"({"resources":[{"id":"c"}]})"});
  ASSERT_TRUE(Walk("/v2/l3"));
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/v2/l3"}));
  ASSERT_TRUE(Walk(""));
  // Walk() cleared the request of the walk before, so an empty list here shows that the empty path
  // sent nothing.
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(ids_.empty());
}

}  // namespace
}  // namespace plugin::api

namespace plugin::api {
namespace {

// All API clients of one run share connections: two clients to one host
// over TLS use one connection, so one handshake.
TEST(APIClientTLS, ClientsToOneHostShareOneConnection) {
  auto server = FakeServer::Https();
  server->Fallback([](const testsupport::RecordedRequest&) { return Reply{200, {}, "{}"}; });
  testsupport::TempDir dir;
  // "SSLDisabled" turns certificate checks off for both clients through setCertificateChecks, so
  // the test server's certificate need not be verifiable.
  dir.Write("cf.json", R"({"ConfigVersion":3,"Target":"https://api.example","APIVersion":"2",)"
                       R"("AccessToken":"bearer t","SSLDisabled":true})");
  dir.Write("cv.json", "{}");
  auto core = sdk::configuration::NewCoreConfigFromPath((dir.Path() / "cf.json").string(),
                                                        (dir.Path() / "cv.json").string(),
                                                        [](const sdk::Error&) {});
  auto context =
      sdk::plugin::CreatePluginContext((dir.Path() / "plugin").string(), std::move(core));
  testsupport::ScopedEnv console("CONSOLE_API_ENDPOINT", server->URL().c_str());
  testsupport::ScopedEnv bss("BSS_CATALOG_API_ENDPOINT", server->URL().c_str());
  auto bss_client = NewBSSCatalogClient(*context);
  ASSERT_TRUE(bss_client->Get("/info"));
  auto console_client = NewConsoleClient(*context);
  ASSERT_TRUE(console_client->Get("/services"));
  auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The remote port is the client's end of the connection; the same port in both requests means
  // the second one reused the first one's connection.
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
}

}  // namespace
}  // namespace plugin::api
