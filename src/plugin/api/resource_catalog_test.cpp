/*
 * Covers the catalog's query text, flattening, choice of address, requests and decoding. The plain
 * tests work on values alone, while the fixture's tests build a plugin context from JSON files
 * and, for the operations, point a catalog client at a fake server. That server records what it
 * receives, so the operations are judged both by their results and by the exact requests they
 * send, in order.
 */
#include "plugin/api/resource_catalog.h"

#include <gtest/gtest.h>

#include "plugin/api/services.h"
#include "sdk/configuration/core_config.h"
#include "sdk/json/record.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

namespace plugin::api::resource_catalog {
namespace {

using testsupport::FakeServer;
using testsupport::ScopedEnv;

// Supplies contexts made from literal configuration texts, with the catalog's environment override
// cleared so that the configuration decides unless a test sets it.
class ContextTest : public testing::Test {
 protected:
  std::unique_ptr<sdk::plugin::PluginContext> Context(const std::string& cv_json,
                                                      const std::string& cf_json = "{}") {
    dir_.Write("cv.json", cv_json);
    dir_.Write("cf.json", cf_json);
    // A configuration error marks the test as failed, but FAIL() returns only from the callback,
    // so building the context carries on.
    auto core = sdk::configuration::NewCoreConfigFromPath(
        (dir_.Path() / "cf.json").string(), (dir_.Path() / "cv.json").string(),
        [](const sdk::Error& e) { FAIL() << e.Text(); });
    return sdk::plugin::CreatePluginContext((dir_.Path() / "plugin").string(), std::move(core));
  }

  testsupport::TempDir dir_;
  ScopedEnv endpoint_{"RESOURCE_CATALOG_ENDPOINT", nullptr};
};

TEST(Query, Text) {
  EXPECT_EQ(Query().String(), "");
  // Keywords may repeat a "kind:" prefix, while a filter holds a single value for each key; this
  // is how a search names two kinds.
  EXPECT_EQ(Query().Keyword("some-name").Keyword("kind:service").Keyword("kind:iaas").String(),
            "some-name kind:service kind:iaas");
  EXPECT_EQ(Query().Filter("kind", "plan").String(), "kind:plan");  // leading blank removed
  EXPECT_EQ(Query().Keyword("x").Filter("active", true).Filter("depth", int64_t{2}).String(),
            "x active:true depth:2");
  // Trimming applies to the finished text, so blanks at the outer ends of a keyword go too.
  EXPECT_EQ(Query().Keyword(" padded ").String(), "padded");
}

Entry Node(std::string id, std::vector<Entry> children = {}) {
  Entry e;
  e.ID = std::move(id);
  e.Children = std::move(children);
  return e;
}

TEST(Flatten, KeepsOnlyTheLeavesDepthFirst) {
  // plan-2 has a child and is therefore replaced by "dep", while "lone" stands for itself.
  auto leaves =
      Flatten({Node("svc", {Node("plan-1"), Node("plan-2", {Node("dep")})}), Node("lone")});
  std::vector<std::string> ids;
  for (const Entry& e : leaves) ids.push_back(e.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"plan-1", "dep", "lone"}));
}

TEST_F(ContextTest, EndpointChoice) {
  // These two override the addresses taken from the settings, so they are cleared for the cases
  // that expect the defaults.
  ScopedEnv production("OFFERWRIGHT_RESOURCE_CATALOG_URL", nullptr);
  ScopedEnv staging("OFFERWRIGHT_STAGING_RESOURCE_CATALOG_URL", nullptr);
  const std::string api = R"({"ConfigVersion":3,"Target":"https://api.eu.example.com:8443/x"})";
  struct Case {
    const char* env;
    std::string region_id, cf, want;
  };
  // The first case shows the environment winning over a known region. An empty value and an unset
  // one both fall through. "dedicated:x:y" selects neither fixed catalog, so the address is
  // derived from the target and keeps its port and path; with no target either, the result is
  // empty.
  const Case cases[] = {
      {"http://127.0.0.1:1", "orvane:yp:us-south", api, "http://127.0.0.1:1"},
      {"", "orvane:yp:us-south", api, "https://resource-catalog.cirrova.cloud"},
      {nullptr, "orvane:ys1:eu-gb", api, "https://resource-catalog.test.cirrova.cloud"},
      {nullptr, "dedicated:x:y", api, "https://resource-catalog.eu.example.com:8443/x"},
      {nullptr, "", api, "https://resource-catalog.eu.example.com:8443/x"},
      {nullptr, "", "{}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region_id + " " + c.cf);
    ScopedEnv env("RESOURCE_CATALOG_ENDPOINT", c.env);
    auto context = Context(R"({"RegionID":")" + c.region_id + R"("})", c.cf);
    EXPECT_EQ(ResourceCatalogEndpoint(*context), c.want);
  }
  // The loop has already asked for the production address with this variable cleared, so the new
  // answer also shows that the setting is read at each call and not remembered.
  ScopedEnv override_production("OFFERWRIGHT_RESOURCE_CATALOG_URL", "https://rc.internal");
  auto context = Context(R"({"RegionID":"orvane:yp:us-south"})", api);
  EXPECT_EQ(ResourceCatalogEndpoint(*context), "https://rc.internal");
}

TEST_F(ContextTest, RequestsOfEachOperation) {
  FakeServer server;
  server.Route("GET", "/api/v1/a:b", {200, {}, R"({"id":"a:b","name":"svc"})"});
  // Both pages share one path, so the query tells them apart. The "next" value is a path without a
  // host, which the client has to resolve against the server.
  server.Handle("GET", "/api/v1/svc/*", [](const testsupport::RecordedRequest& r) {
    if (r.query == "page=2") return testsupport::Reply{200, {}, R"({"resources":[{"id":"p2"}]})"};
    return testsupport::Reply{
        200, {}, R"({"resources":[{"id":"p1","kind":"plan"}],"next":"/api/v1/svc/*?page=2"})"};
  });
  // An empty list is a success with no entries, not an error.
  server.Route("GET", "/api/v1/p1/deployment", {200, {}, R"({"resources":[]})"});
  // This body is not JSON, so a successful reload shows that the reply is not decoded.
  server.Route("POST", "/reload", {200, {}, "not read"});
  // One service holds p1, which holds d1, and p2: flattened it gives d1 and p2, kept as a tree it
  // gives the single entry "s".
  server.Route("GET", "/api/v1", {200, {}, R"({"resources":[{"id":"s","kind":"service","children":[
                   {"id":"p1","children":[{"id":"d1"}]},{"id":"p2"}]}]})"});
  auto context = Context(R"({"IAMToken":"Bearer t"})");
  auto repository = NewResourceCatalogRepository(NewResourceCatalogClient(server.URL(), *context));

  auto entry = repository->Get("a:b", false);
  ASSERT_TRUE(entry) << entry.error().Text();
  EXPECT_EQ(entry->Name, "svc");
  // The negative depth must reach the server as "*", seen in the second recorded request as "%2A".
  ASSERT_TRUE(repository->DrillDown("a:b", -1, true));

  // The first page names the next one; the second page (no "next") ends it.
  auto children = repository->GetChildren("svc", "*");
  ASSERT_TRUE(children) << children.error().Text();
  EXPECT_EQ(children->size(), 2u);
  ASSERT_TRUE(repository->GetChildren("p1", "deployment"));

  ASSERT_TRUE(repository->ReloadFromCF({.ServiceName = "cf-svc", .ServiceID = "a:b"}, true));

  SearchOption option;
  option.Query = Query().Keyword("x y");
  option.SortBy = "name";
  option.Desending = true;
  auto flat = repository->Search(option, true, false);
  ASSERT_TRUE(flat) << flat.error().Text();
  ASSERT_EQ(flat->size(), 2u);
  EXPECT_EQ((*flat)[0].ID, "d1");
  EXPECT_EQ((*flat)[1].ID, "p2");
  // Without an option no sorting or search text is sent, and keep_tree returns the service with
  // its children still inside.
  auto tree = repository->Search(std::nullopt, false, true);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->size(), 1u);
  EXPECT_EQ((*tree)[0].ID, "s");

  auto requests = server.Requests();
  std::vector<std::string> targets;
  for (const auto& r : requests) targets.push_back(r.method + " " + r.target);
  // Parameters appear in key order, not in the order the code adds them. The "*" stays literal in
  // a path but is encoded in a query. The second page's request holds just what "next" named:
  // "include" is not added again.
  EXPECT_EQ(targets,
            (std::vector<std::string>{
                "GET /api/v1/a:b?depth=0&include=%2A",
                "GET /api/v1/a:b?account=global&depth=%2A&include=%2A",
                "GET /api/v1/svc/*?include=%2A",
                "GET /api/v1/svc/*?page=2",
                "GET /api/v1/p1/deployment?include=%2A",
                "POST /reload?account=global",
                "GET /api/v1?account=global&descending=true&include=%2A&q=x+y&sort-by=name",
                "GET /api/v1?include=%2A",
            }));
  // Index 5 is the POST to "/reload", the only request here with a body.
  EXPECT_EQ(requests[5].body, R"({"service_name":"cf-svc","service_id":"a:b"})");
  EXPECT_EQ(requests[5].Header("Content-Type"), "application/json");
}

TEST_F(ContextTest, ErrorsComeBackUnchangedAndNoIDIsRefused) {
  FakeServer server;
  // Only the entry itself has a route, so asking for its children meets the server's own 404.
  server.Route("GET", "/api/v1/gone", {404, {}, R"({"code":404,"message":"gone"})"});
  auto context = Context("{}");
  auto repository = NewResourceCatalogRepository(NewResourceCatalogClient(server.URL(), *context));
  auto entry = repository->Get("gone", false);
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().Text(), "[404] gone");
  // The error keeps its kind as well as its text, so callers can recognise a missing entry without
  // comparing messages.
  EXPECT_TRUE(entry.error().Is(kResourceNotFoundError));
  auto children = repository->GetChildren("gone", "*");
  ASSERT_FALSE(children);
  EXPECT_EQ(children.error().Text(), "[404] no route");  // the fake's own plain body

  // Clears the earlier requests, so that an empty list afterwards shows that the calls without an
  // ID sent nothing.
  server.ClearRequests();
  EXPECT_FALSE(repository->Get("", false));
  EXPECT_FALSE(repository->GetChildren("", "*"));
  EXPECT_TRUE(server.Requests().empty());
}

TEST(Entry, DecodesTheCatalogsJSON) {
  Entry e;
  // The unknown key must be skipped without an error, and the plan's missing "bindable" must not
  // make decoding fail.
  ASSERT_TRUE(sdk::json::DecodeRecord(std::string_view(R"({
      "id": "x:y", "name": "n", "kind": "service", "provider": {"name": "P", "email": "p@x"},
      "group": true, "tags": ["a", "b"], "parent_id": "root", "images": {"image": "i.png"},
      "unknown": {"ignored": 1},
      "metadata": {"rc_compatible": true, "original_name": "orig",
                   "service": {"active": true, "bindable": true, "provisionable": true, "state": "s"},
                   "deployment": {"deployment_id": "d", "location": "us-south"},
                   "alias": {"plan_id": "pp", "type": "t"}, "plan": {"active": true}},
      "overview_ui": {"en": {"display_name": "N", "description": "D", "long_description": "L"}},
      "children": [{"id": "c", "metadata": {"rc_compatible": false}}]})"),
                                      e));
  EXPECT_EQ(e.GetBrokerType(), 2);
  // The child sends rc_compatible as false, which gives type 1 whatever its parent says: the flag
  // is not inherited.
  EXPECT_EQ(e.Children.at(0).GetBrokerType(), 1);
  EXPECT_EQ(e.Metadata.OriginalName, "orig");
  EXPECT_EQ(e.Metadata.Deployment.Location, "us-south");
  // The member's spelling differs from the JSON key "long_description"; the field table links the
  // two.
  EXPECT_EQ(e.OverviewUI.at("en").LongDespcription, "L");
  EXPECT_EQ(e.Provider.Email, "p@x");
  EXPECT_EQ(e.Images.Image, "i.png");
  EXPECT_TRUE(e.Metadata.Service.Provisionable);
}

}  // namespace
}  // namespace plugin::api::resource_catalog
