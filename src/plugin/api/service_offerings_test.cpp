// The service list's records and their model, the list's first address, and
// the operations no command reaches end to end (create, the walk's progress)
// against a loopback console.
#include "plugin/api/service_offerings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "plugin/errors/errors.h"
#include "sdk/configuration/core_config.h"
#include "sdk/json/record.h"
#include "tests/support/fake_server.h"
#include "tests/support/gate.h"
#include "tests/support/temp_home.h"

namespace plugin::api {
namespace {

using testsupport::FakeServer;
using testsupport::RecordedRequest;
using testsupport::Reply;

ServiceOfferingResource decode(std::string_view json) {
  ServiceOfferingResource resource;
  auto r = sdk::json::DecodeRecord(json, resource);
  EXPECT_TRUE(r) << r.error().Text();
  return resource;
}

TEST(ServiceOfferingResource, ToModelTakesMetadataAndEntity) {
  auto model = ToModel(decode(R"({
    "metadata": {"guid": "g", "url": "/v2/services/g", "created_at": "c", "updated_at": "u"},
    "entity": {"label": "l", "provider": "p", "url": "eu", "info_url": "i",
               "documentation_url": "d", "tags": ["t1", "t2"], "requires": ["r"],
               "version": "v", "active": true, "bindable": true, "plan_updateable": true,
               "description": "desc", "ace_longDescription": "long",
               "service_broker_guid": "sb", "service_plans_url": "sp"}})"));
  EXPECT_EQ(model.GUID, "g");
  EXPECT_EQ(model.Created, "c");
  EXPECT_EQ(model.Updated, "u");
  EXPECT_EQ(model.Label, "l");
  EXPECT_EQ(model.Provider, "p");
  EXPECT_EQ(model.URL, "eu");  // the entity's, never the metadata's
  EXPECT_EQ(model.InfoURL, "i");
  EXPECT_EQ(model.DocumentURL, "d");
  EXPECT_EQ(model.Tags, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(model.Requires, (std::vector<std::string>{"r"}));
  EXPECT_EQ(model.Version, "v");
  EXPECT_EQ(model.IsActive, true);
  EXPECT_EQ(model.IsBindable, true);
  EXPECT_EQ(model.IsPlanUpdateable, true);
  EXPECT_EQ(model.Description, "desc");
  EXPECT_EQ(model.LongDescription, "long");
  EXPECT_EQ(model.ServiceBrokerGUID, "sb");
  EXPECT_EQ(model.ServicePlansURL, "sp");
}

TEST(ServiceOfferingResource, MissingAndForeignKeys) {
  auto model = ToModel(
      decode(R"({"metadata": {"url": "/m"}, "entity": {"long_description": "x", "tags": null}})"));
  // What the console did not say (or said null) stays unset.
  EXPECT_EQ(model.Tags, std::nullopt);
  EXPECT_EQ(model.Requires, std::nullopt);
  EXPECT_EQ(model.LongDescription, std::nullopt);
  EXPECT_EQ(model.URL, std::nullopt);
  EXPECT_EQ(model.IsActive, std::nullopt);
  EXPECT_EQ(model.GUID, std::nullopt);
  // What it said, even empty or false, is kept.
  model = ToModel(
      decode(R"({"entity": {"label": "", "active": false, "tags": [], "description": ""}})"));
  EXPECT_EQ(model.Label, "");
  EXPECT_EQ(model.IsActive, false);
  EXPECT_EQ(model.Tags, std::vector<std::string>{});
  EXPECT_EQ(model.Description, "");
}

TEST(ServiceListPath, QueryEncodedOnceInKeyOrder) {
  EXPECT_EQ(serviceListPath(), "/v2/services?inline-relations-depth=1");
  EXPECT_EQ(serviceListPath("my db"), "/v2/services?inline-relations-depth=1&q=label%3Amy+db");
  EXPECT_EQ(serviceListPath("a+b&c=d/e"),
            "/v2/services?inline-relations-depth=1&q=label%3Aa%2Bb%26c%3Dd%2Fe");
}

// A logged-in context whose console is the loopback server.
class ConsoleTest : public testing::Test {
 protected:
  ConsoleTest() : console_env_("CONSOLE_API_ENDPOINT", server_.URL().c_str()) {
    dir_.Write("cf.json", R"({"ConfigVersion":3,"AccessToken":"bearer t"})");
    dir_.Write("cv.json", "{}");
    auto core = sdk::configuration::NewCoreConfigFromPath(
        (dir_.Path() / "cf.json").string(), (dir_.Path() / "cv.json").string(),
        [](const sdk::Error& e) { ADD_FAILURE() << e.Text(); });
    context_ = sdk::plugin::CreatePluginContext((dir_.Path() / "plugin").string(), std::move(core));
    offerings_ = NewServiceOfferings(*context_);
  }
  ~ConsoleTest() override { gate_->Open(); }

  // Answers held until the test ends; the server's threads share it.
  std::shared_ptr<testsupport::Gate> gate_ = std::make_shared<testsupport::Gate>();
  FakeServer server_;
  testsupport::ScopedEnv console_env_;
  testsupport::ScopedEnv trace_env_{"CIRROVA_TRACE", nullptr};  // no trace on the test output
  testsupport::TempDir dir_;
  std::unique_ptr<sdk::plugin::PluginContext> context_;
  std::unique_ptr<ServiceOfferings> offerings_;
};

TEST_F(ConsoleTest, WalkTellsProgressAfterEachPage) {
  auto res = [](const std::string& label) {
    return R"({"metadata":{},"entity":{"label":")" + label + R"("}})";
  };
  server_.Handle("GET", "/rest/v2/services", [&](const testsupport::RecordedRequest& r) {
    std::string body;
    if (r.query == "page=2") {
      body = R"({"next_url":"/v2/services?page=3","resources":[]})";
    } else if (r.query == "page=3") {
      body = R"({"resources":[)" + res("c") + "]}";
    } else {
      body =
          R"({"next_url":"/v2/services?page=2","resources":[)" + res("a") + "," + res("b") + "]}";
    }
    return Reply{200, {{"Content-Type", "application/json"}}, body};
  });
  std::vector<std::pair<size_t, size_t>> told;
  std::vector<std::string> labels;
  auto walked =
      offerings_->Walk([&](models::ServiceOffering&& o) { labels.push_back(o.Label.value_or("")); },
                       [&](size_t pages, size_t count) { told.emplace_back(pages, count); });
  ASSERT_TRUE(walked) << walked.error().Text();
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(told, (std::vector<std::pair<size_t, size_t>>{{1, 2}, {2, 2}, {3, 3}}));
}

// Each resource of a walk is its own: one without the fields of the one
// before has none of them.
TEST_F(ConsoleTest, WalkGivesEachResourceItsOwnFields) {
  server_.Route("GET", "/rest/v2/services",
                {200,
                 {{"Content-Type", "application/json"}},
                 R"({"resources":[{"metadata":{"guid":"g","created_at":"c"},
                   "entity":{"label":"l","provider":"p","active":true,"tags":["t"],
                   "description":"d","ace_longDescription":"ld"}},
                   {"metadata":{},"entity":{"label":"m"}}]})"});
  std::vector<models::ServiceOffering> seen;
  ASSERT_TRUE(offerings_->Walk([&](models::ServiceOffering&& o) { seen.push_back(o); }, {}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Label, "l");
  EXPECT_EQ(seen[0].LongDescription, "ld");
  models::ServiceOffering only;
  only.Label = "m";
  EXPECT_EQ(seen[1], only);
}

// The search stops after the first page that holds a match, whatever the
// list says follows: with the match on the first page nothing more is asked
// for; with it on page 2 of 20, the pages fetched ahead of it are abandoned
// (they never answer while the search runs) and the match is the result.
TEST_F(ConsoleTest, FindByNameStopsAtTheFirstPageWithAMatch) {
  testsupport::ScopedEnv in_flight("OFFERWRIGHT_MAX_IN_FLIGHT", "8");
  auto link = [](int page) {
    return "/v2/services?inline-relations-depth=1&page=" + std::to_string(page) + "&q=label%3Adb";
  };
  std::atomic<int> match{1};
  server_.Handle("GET", "/rest/v2/services", [&, gate = gate_](const RecordedRequest& r) {
    size_t at = r.query.find("page=");
    int page = at == std::string::npos ? 1 : std::stoi(r.query.substr(at + 5));
    std::string resources;
    if (page >= match) {
      resources =
          R"({"metadata":{"guid":"g)" + std::to_string(page) + R"("},"entity":{"label":"db"}})";
    }
    Reply reply{200,
                {},
                R"({"next_url":")" + (page < 20 ? link(page + 1) : "") +
                    R"(","total_pages":20,"resources":[)" + resources + "]}"};
    return page > match ? gate->Hold(reply) : reply;
  });
  const std::string first = "/rest" + serviceListPath("db");

  auto found = offerings_->FindByName("db");
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(found->GUID, "g1");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, first);

  server_.ClearRequests();
  match = 2;
  found = offerings_->FindByName("db");
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(found->GUID, "g2");
  EXPECT_EQ(gate_->Answered(), 0);
  requests = server_.Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, first);
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [&](const RecordedRequest& r) { return r.target == "/rest" + link(2); }));
}

TEST_F(ConsoleTest, EmptyLabelIsNeverSentAsAPath) {
  auto deleted = offerings_->DeleteByName("");
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().Is(errors::kInvalidUsage));
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace plugin::api
