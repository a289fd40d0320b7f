/*
 * Runs the catalog client against local fake servers and checks the addresses it builds, the
 * headers it sends, the errors it makes of bad answers and how it walks paged lists. A test writes
 * its settings to a temporary directory, builds a plug-in context from them, then a client from
 * the endpoint and that context, and compares the outcome with the requests the server recorded.
 * The context is declared before the client, so it is destroyed after it.
 */
#include <gtest/gtest.h>

#include "plugin/api/services.h"
#include "plugin/client/pages.h"
#include "sdk/configuration/core_config.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

namespace plugin::api {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

class CatalogServiceTest : public testing::Test {
 protected:
  // Only cv.json is written; cf.json is named but left absent. The file must be there before the
  // configuration is made from its path. FAIL() returns from the handler alone, so a load error
  // marks the test failed while its body runs on.
  std::unique_ptr<sdk::plugin::PluginContext> Context(const std::string& cv_json = "{}") {
    dir_.Write("cv.json", cv_json);
    auto core = sdk::configuration::NewCoreConfigFromPath(
        (dir_.Path() / "cf.json").string(), (dir_.Path() / "cv.json").string(),
        [](const sdk::Error& e) { FAIL() << e.Text(); });
    return sdk::plugin::CreatePluginContext((dir_.Path() / "plugin").string(), std::move(core));
  }

  testsupport::TempDir dir_;
  // Unsets the variable for the test's length; a value left in the developer's shell would
  // otherwise replace the fake server's address.
  testsupport::ScopedEnv endpoint_{"RESOURCE_CATALOG_ENDPOINT", nullptr};
};

TEST_F(CatalogServiceTest, URLCleansThePathUnderTheEndpointOrTheEnvironment) {
  auto context = Context();
  PlatformClient client(CatalogService("https://rc.example", *context), *context);
  PlatformClient bare(CatalogService("", *context), *context);
  struct Case {
    const char* env;
    PlatformClient* client;
    std::string path, want;
  };
  // In the third case "." goes and "b/.." cancels out, leaving /a/c, while the double slash in the
  // query stays. The last case shows that the variable replaces an endpoint but does not supply a
  // lacking one.
  const Case cases[] = {
      {nullptr, &client, "api/v1//x/", "https://rc.example/api/v1/x"},
      {nullptr, &client, "", "https://rc.example/"},
      {nullptr, &client, "/a/./b/../c?q=x//y", "https://rc.example/a/c?q=x//y"},  // path only
      {"", &client, "/api/v1", "https://rc.example/api/v1"},  // empty counts as unset
      {"http://127.0.0.1:9", &client, "/api/v1", "http://127.0.0.1:9/api/v1"},
      {"http://127.0.0.1:9", &bare, "api//v1", "api//v1"},  // no endpoint: unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Set after both clients were built, so the expected addresses hold only if the variable is
    // read when the URL is asked for, not at construction.
    testsupport::ScopedEnv env("RESOURCE_CATALOG_ENDPOINT", c.env);
    EXPECT_EQ(c.client->URL(c.path), c.want);
  }
}

TEST(ErrorFromResponse, CodeInTheBodyDecides) {
  struct Case {
    int status;
    std::string body;
    const sdk::ErrorKind* kind;
    std::string text;
  };
  // The kind follows the body's code, not the HTTP status: status 400 with code 404 is "not
  // found", status 404 with code 409 is a plain API error. Without a numeric code there is no
  // kind, and the whole body becomes the text.
  const Case cases[] = {
      {400, R"({"code":404,"message":"no such entry"})", &kResourceNotFoundError,
       "[404] no such entry"},
      {404, R"({"code":409,"message":"busy"})", &kAPIError, "[409] busy"},
      {500, "internal trouble", nullptr, "[500] internal trouble"},
      {404, R"({"message":"no code"})", nullptr, R"([404] {"message":"no code"})"},
      {403, R"({"code":"x"})", nullptr, R"([403] {"code":"x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    sdk::Error e = ErrorFromResponse(c.status, c.body);
    EXPECT_EQ(e.Text(), c.text);
    // Kinds are compared by address, so a null here means the error carries none.
    EXPECT_EQ(e.Kind(), c.kind);
    if (c.kind != nullptr) {
      EXPECT_NE(e.As<APIError>(), nullptr);
    }
  }
}

TEST_F(CatalogServiceTest, SendsIdentityAndIAMToken) {
  FakeServer server;
  server.Route("DELETE", "/api/v1/x", {204, {}, ""});
  auto context = Context(R"({"IAMToken": "Bearer t1"})");
  PlatformClient client(CatalogService(server.URL(), *context), *context);
  auto outcome = client.Delete("/api/v1/x");
  ASSERT_TRUE(outcome) << outcome.error->Text();
  auto requests = server.Requests();
  // Stops the test before requests[0] is read from an empty list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer t1");
  EXPECT_EQ(requests[0].Header("Accept-Language"), "*");
  EXPECT_EQ(requests[0].HeaderCount("Accept-Language"), 1u);
  // The expected text holds the plug-in's version and the platform, so a new version changes this
  // line too.
  EXPECT_EQ(requests[0].Header("User-Agent"), "offerwright CLI plugin v 0.2.8 /linux");
}

TEST_F(CatalogServiceTest, SecondUnauthorizedAnswerIsAnOrdinaryError) {
  FakeServer server;
  server.Route("GET", "/x", {401, {}, R"({"code":401,"message":"token expired"})"});
  server.Route("POST", "/identity/token",
               {200, {}, R"({"access_token":"t2","token_type":"Bearer","refresh_token":"r2"})"});
  // IAMEndpoint points at the same fake server, so the token refresh lands on the route above and
  // is counted with the other requests.
  auto context = Context(R"({"IAMEndpoint": ")" + server.URL() +
                         R"(", "IAMToken": "Bearer t1", "IAMRefreshToken": "r1"})");
  PlatformClient client(CatalogService(server.URL(), *context), *context);
  auto outcome = client.Get("/x");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error->Text(), "[401] token expired");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);  // the request, one refresh, the request again
  EXPECT_EQ(requests[2].Header("Authorization"), "Bearer t2");
}

TEST_F(CatalogServiceTest, AnErrorAnswerWithoutAMessageSaysWhatTheStatusLineSaid) {
  FakeServer server;
  struct Case {
    Reply reply;
    std::string want;
    const sdk::ErrorKind* kind;
  };
  // A blank body, or a code with no message or an empty one, gets the status line as its text.
  // "{}" has no code, so the body itself is the text and counts as something said.
  const Case cases[] = {
      {{503, {}, ""}, "[503] the server gave no message (HTTP 503 Service Unavailable)", nullptr},
      {{502, {}, " \n"}, "[502] the server gave no message (HTTP 502 Bad Gateway)", nullptr},
      {{500, {}, R"({"code":500})"},
       "[500] the server gave no message (HTTP 500 Internal Server Error)",
       &kAPIError},
      {{404, {}, R"({"code":404,"message":""})"},
       "[404] the server gave no message (HTTP 404 Not Found)",
       &kResourceNotFoundError},
      // Anything the server did say is kept.
      {{500, {}, "{}"}, "[500] {}", nullptr},
      {{503, {}, R"({"code":503,"message":"maintenance"})"}, "[503] maintenance", &kAPIError},
  };
  // The answers are what is asked about, not the waits before sending again.
  testsupport::ScopedEnv no_retries("OFFERWRIGHT_RETRY_BUDGET_S", "0");
  auto context = Context();
  PlatformClient client(CatalogService(server.URL(), *context), *context);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    server.Route("GET", "/x", c.reply);
    auto outcome = client.Get("/x");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error->Text(), c.want);
    if (c.kind != nullptr) {
      EXPECT_TRUE(outcome.error->Is(*c.kind));
      EXPECT_EQ(APIErrorText(*outcome.error->As<APIError>()), c.want);
    }
  }
}

// Pages: each element is {"n": <number>}.
struct Element {
  // Being an int makes the "one" of the undecodable page below an error.
  int n = 0;
};
void VisitFields(Element& r, auto&& field) { field("n", r.n); }

// The next address goes in unescaped, so it must hold no quote or backslash. The count of 99 never
// matches the elements, so a walk that relied on it would not end where the tests expect.
std::string Page(std::vector<int> ns, const std::string& next) {
  std::string resources;
  for (int n : ns) {
    if (!resources.empty()) resources += ",";
    resources += R"({"n":)" + std::to_string(n) + "}";
  }
  return R"({"offset":0,"limit":2,"resource_count":99,"resources":[)" + resources +
         R"(],"next":")" + next + R"("})";
}

TEST_F(CatalogServiceTest, PagingVisitsEveryPageOnTheListsOrigin) {
  FakeServer server;
  // Absolute on the same origin, then path-only, then the last page.
  server.Handle("GET", "/list", [&](const testsupport::RecordedRequest& r) -> Reply {
    if (r.query == "p=1") return {200, {}, Page({1, 2}, server.URL() + "/list?p=2")};
    if (r.query == "p=2") return {200, {}, Page({3}, "/list?p=3")};
    return {200, {}, Page({4}, "")};
  });
  auto context = Context();
  // The endpoint is a host no request should reach: the list's address is absolute, and the
  // path-only link on page two must resolve against the list's server.
  PlatformClient client(CatalogService("http://unused.example", *context), *context);
  std::vector<int> seen;
  auto outcome = client::WalkPages<Element>(client, server.URL() + "/list?p=1", [&](Element&& e) {
    seen.push_back(e.n);
    return true;
  });
  ASSERT_TRUE(outcome) << outcome.error->Text();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(server.Requests().size(), 3u);

  // A callback that answers false ends the walk after one request.
  server.ClearRequests();
  seen.clear();
  outcome = client::WalkPages<Element>(client, server.URL() + "/list?p=1", [&](Element&& e) {
    seen.push_back(e.n);
    return false;
  });
  ASSERT_TRUE(outcome);
  // Page one also holds 2, so the walk stops within a page, not just between pages.
  EXPECT_EQ(seen, std::vector<int>{1});
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(CatalogServiceTest, PagingEndsOnAnEmptyPageOrAnUndecodablePage) {
  FakeServer server;
  server.Route("GET", "/empty", {200, {}, Page({}, "/more")});
  server.Route("GET", "/bad", {200, {}, R"({"resources":[{"n":"one"}]})"});
  server.Route("GET", "/odd", {200, {}, Page({1}, "/list/%zz")});
  auto context = Context();
  PlatformClient client(CatalogService(server.URL(), *context), *context);
  int calls = 0;
  // True on every call, so this callback never ends a walk itself.
  auto count = [&](Element&&) { return ++calls > 0; };
  EXPECT_TRUE(client::WalkPages<Element>(client, server.URL() + "/empty", count));
  auto bad = client::WalkPages<Element>(client, server.URL() + "/bad", count);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error->Text().find("int"), std::string::npos) << bad.error->Text();
  // Checked before the third walk, whose page does deliver an element.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(server.Requests().size(), 2u);  // "/more" never fetched
  // A next page that is no address ends the walk with the reason.
  auto odd = client::WalkPages<Element>(client, server.URL() + "/odd", count);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error->Text(), R"(parse "/list/%zz": invalid URL escape "%zz")");
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(CatalogServiceTest, PagingRefusesAnotherOriginAndARepeatedPage) {
  FakeServer server, elsewhere;
  // This page would answer properly, so a link wrongly followed would show as a 9 in the list and
  // as a recorded request.
  elsewhere.Route("GET", "/steal", {200, {}, Page({9}, "")});
  server.Route("GET", "/list", {200, {}, Page({1}, elsewhere.URL() + "/steal")});
  server.Route("GET", "/loop", {200, {}, Page({1}, "/loop")});
  // A token is configured because following the link could hand it to the other server, which
  // differs from the first only in its port.
  auto context = Context(R"({"IAMToken": "Bearer secret"})");
  PlatformClient client(CatalogService(server.URL(), *context), *context);
  std::vector<int> seen;
  auto collect = [&](Element&& e) {
    seen.push_back(e.n);
    return true;
  };

  auto outcome = client::WalkPages<Element>(client, server.URL() + "/list", collect);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error->Text(),
            "The list's next page is on http://127.0.0.1:" + std::to_string(elsewhere.Port()) +
                ", not on " + server.URL() + " where the list began: not followed.");
  // Elements of the first page are delivered before its next link is judged, so a caller keeps
  // them even though the walk fails.
  EXPECT_EQ(seen, std::vector<int>{1});
  EXPECT_TRUE(elsewhere.Requests().empty());

  seen.clear();
  outcome = client::WalkPages<Element>(client, server.URL() + "/loop", collect);
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error->Text().find("a page already fetched"), std::string::npos);
  // The page names itself as next; its element is seen once, not again before the repeat is
  // noticed.
  EXPECT_EQ(seen, std::vector<int>{1});
}

}  // namespace
}  // namespace plugin::api
