/*
 * Checks service verification on small trees held in memory, with no catalog behind them. E and
 * Dep build the trees, and verifyService turns each into a verdict that is compared directly, or
 * passed through serviceDocument and reportJSON and parsed back. The fetch is tested against
 * FakeRepository, which serves prepared answers and records what it was asked. The table and the
 * text report are compared with literal plain English text, so these tests rely on VerifyTest
 * setting colors and language first.
 */
#include "plugin/commands/service_metadata_verify.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "plugin/i18n/i18n.h"
#include "sdk/json/value.h"
#include "sdk/terminal/colors.h"
#include "sdk/terminal/input.h"

namespace plugin::commands {
namespace {

// Puts the process-wide color and language settings into a known state before each test that uses
// it. Without that, the expected strings would depend on the environment or on an earlier test.
class VerifyTest : public testing::Test {
 protected:
  void SetUp() override {
    sdk::terminal::ResetColorsForTesting(false);  // plain text
    i18n::ResetForTesting();                      // English
  }
};

// Builds an entry whose id follows from its name: "gold" gets "id:gold". Tests that need a longer
// id overwrite it afterwards. Whatever is not set here keeps its default.
Entry E(std::string kind, std::string name, bool rc, std::vector<Entry> children = {},
        std::string location = "") {
  Entry e;
  e.Kind = std::move(kind);
  e.Name = std::move(name);
  // Reads e.Name, since `name` has already been moved from by this point.
  e.ID = "id:" + e.Name;
  e.Metadata.RCCompatible = rc;
  e.Metadata.Deployment.Location = std::move(location);
  e.Children = std::move(children);
  return e;
}
// A deployment is an entry without children. Leaving out the location gives an empty one, which
// keeps the deployment out of the location rule.
Entry Dep(std::string name, bool rc, std::string location = "") {
  return E("deployment", std::move(name), rc, {}, std::move(location));
}

// The start shared by the parent rule's messages. It is a std::string so that + can join it to a
// literal.
const std::string kInconsistent = "Inconsistent 'rc_compatible' properties found between ";

// One row for each way a tree can pass, be hybrid or fail. `problem` stays empty unless the
// verdict is kFailed.
TEST_F(VerifyTest, RulesOverSmallTrees) {
  struct Case {
    const char* name;
    Entry service;
    Verdict::Outcome outcome;
    std::string problem;
  };
  // The parent rule works in one direction. An rc plan under a service that is not fails, while
  // the reverse only makes the service hybrid. The same pair of deployments, d1 true and d2 false,
  // is hybrid in "us" and "eu" but fails when both are in "us-south", even under different plans.
  // With empty locations it is hybrid again, as an empty location never counts as shared.
  const Case cases[] = {
      {"no children", E("service", "s", false), Verdict::kPassed, ""},
      {"rc plan under a service that is not",
       E("service", "s", false, {E("plan", "p1", false), E("plan", "gold", true)}),
       Verdict::kFailed, kInconsistent + "plan gold and its parent."},
      {"rc favor under a service that is not", E("iaas", "s", false, {E("favor", "f", true)}),
       Verdict::kFailed, kInconsistent + "favor f and its parent."},
      {"rc plan under an rc service", E("service", "s", true, {E("plan", "p", true)}),
       Verdict::kPassed, ""},
      {"rc child of another kind makes the service hybrid",
       E("service", "s", false, {E("alias", "a", true)}), Verdict::kHybrid, ""},
      {"all rc down to the deployments",
       E("service", "s", true,
         {E("plan", "p", true, {Dep("d1", true, "us"), Dep("d2", true, "eu")})}),
       Verdict::kPassed, ""},
      {"one deployment of the other type in its own location",
       E("service", "s", true,
         {E("plan", "p", true, {Dep("d1", true, "us"), Dep("d2", false, "eu")})}),
       Verdict::kHybrid, ""},
      {"nothing rc anywhere",
       E("service", "s", false, {E("plan", "p", false, {Dep("d1", false, "us")})}),
       Verdict::kPassed, ""},
      {"rc deployment under a plan that is not",
       E("service", "s", true, {E("plan", "p", false, {Dep("d1", false), Dep("edge", true)})}),
       Verdict::kFailed, kInconsistent + "deployment edge and its parent."},
      {"one location, two types, across plans",
       E("service", "s", true,
         {E("plan", "p1", true, {Dep("d1", true, "us-south")}),
          E("plan", "p2", false, {Dep("d2", false, "us-south")})}),
       Verdict::kFailed,
       "Inconsistent broker types found in location us-south. For same location, only one type "
       "of service broker is allowed."},
      {"empty locations never conflict",
       E("service", "s", true, {E("plan", "p", true, {Dep("d1", true), Dep("d2", false)})}),
       Verdict::kHybrid, ""},
      {"plans of the service's type, deployments of the other",
       E("service", "s", true, {E("plan", "p", false, {Dep("d", false, "us")})}), Verdict::kHybrid,
       ""},
      {"the first failure is the one reported",
       E("service", "s", false, {E("plan", "p1", true), E("plan", "p2", true)}), Verdict::kFailed,
       kInconsistent + "plan p1 and its parent."},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, as the expectations below look the same for every
    // row.
    SCOPED_TRACE(c.name);
    Verdict v = verifyService(c.service);
    EXPECT_EQ(v.outcome, c.outcome);
    EXPECT_EQ(v.problem, c.problem);
  }
}

// A problem in one line: rule, kind, name, id and locations.
std::string Described(const Problem& p) {
  std::string text = p.Rule + " " + p.Kind + " " + p.Name + " " + p.ID + " [";
  // No comma is added while the text still ends in the opening bracket, so "us" and "eu" give
  // "[us,eu]" and no locations give "[]".
  for (const auto& location : p.Locations) text += (text.back() == '[' ? "" : ",") + location;
  return text + "]";
}

// The rules go on past a problem and find every one, in the order of the
// tree; the text still tells the first.
TEST_F(VerifyTest, RulesFindEveryProblem) {
  struct Case {
    const char* name;
    Entry service;
    std::vector<std::string> problems;
  };
  // In the first row d1 and d3 share "us", so the plan lists it once: [us,eu]. In the third, d1
  // registers "us" as false. Then d2, true under a plan that is false, breaks the parent rule and
  // differs from the register, and the parent problem comes first. In the fourth, d1's value stays
  // registered, so d3 is a problem too although it agrees with d2.
  const Case cases[] = {
      {"an rc plan with its deployments' locations, each once",
       E("service", "s", false,
         {E("plan", "gold", true,
            {Dep("d1", true, "us"), Dep("d2", true, "eu"), Dep("d3", true, "us")})}),
       {"rc_compatible_parent plan gold id:gold [us,eu]"}},
      {"every rc plan, not only the first",
       E("service", "s", false,
         {E("plan", "p1", true), E("plan", "p2", false), E("favor", "f", true)}),
       {"rc_compatible_parent plan p1 id:p1 []", "rc_compatible_parent favor f id:f []"}},
      {"one deployment breaking both rules",
       E("service", "s", true,
         {E("plan", "p1", true, {Dep("d1", false, "us")}),
          E("plan", "p2", false, {Dep("d2", true, "us")})}),
       {"rc_compatible_parent deployment d2 id:d2 [us]",
        "one_broker_type_per_location deployment d2 id:d2 [us]"}},
      {"each deployment of the other type in a location",
       E("service", "s", true,
         {E("plan", "p", true,
            {Dep("d1", true, "us"), Dep("d2", false, "us"), Dep("d3", false, "us")})}),
       {"one_broker_type_per_location deployment d2 id:d2 [us]",
        "one_broker_type_per_location deployment d3 id:d3 [us]"}},
      {"a deployment without a location involves none",
       E("service", "s", false, {E("plan", "p", false, {Dep("edge", true)})}),
       {"rc_compatible_parent deployment edge id:edge []"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Verdict v = verifyService(c.service);
    EXPECT_EQ(v.outcome, Verdict::kFailed);
    std::vector<std::string> found;
    for (const auto& problem : v.problems) found.push_back(Described(problem));
    EXPECT_EQ(found, c.problems);
    // Must stop the test here, because front() on an empty vector is undefined.
    ASSERT_FALSE(v.problems.empty());
    EXPECT_EQ(v.problem, problemText(v.problems.front()));
  }
  // cases[2] is the row with one deployment breaking both rules, and its problem 1 is the location
  // one. The index depends on the order of the rows above.
  EXPECT_EQ(problemText(verifyService(cases[2].service).problems[1]),
            "Inconsistent broker types found in location us. For same location, only one type "
            "of service broker is allowed.");
}

// The keys of a JSON object, in the order written.
std::vector<std::string> Keys(const sdk::json::Value& object) {
  // Keeps the order of the members, so comparing the result also checks the order in which the
  // report writes its keys.
  std::vector<std::string> keys;
  for (const auto& member : object.AsObject()) keys.push_back(member.key);
  return keys;
}

// Runs three services through the whole path from tree to JSON text and back. Their order in the
// report is the order in which they were added.
TEST_F(VerifyTest, JSONReportOfPassingHybridAndFailingServices) {
  // Names and ids as the catalog sent them, whatever they hold.
  Entry passing =
      E("service", "db \"100%\" \u00fc", true, {E("plan", "p", true, {Dep("d", true, "us")})});
  // An id with several colons makes the short and the full form differ: the plan's "crn:v1:db:p"
  // must show as "p" in `id` and whole in `full_id`.
  passing.ID = "crn:v1:db";
  passing.Children[0].ID = "crn:v1:db:p";
  Entry hybrid = E("iaas", "vs", false, {E("alias", "a", true)});
  // Made to break one rule in each plan. The rc plan gold sits under a service that is not rc, and
  // g1 registers "us" as true. Then f1, in the other plan, brings false to "us".
  Entry failing = E("service", "mq", false,
                    {E("plan", "gold", true, {Dep("g1", true, "us"), Dep("g2", true, "eu")}),
                     E("plan", "free", false, {Dep("f1", false, "us")})});
  std::vector<ServiceDocument> services;
  // Pointers, because a braced list of the entries themselves would copy each tree.
  for (const Entry* e : {&passing, &hybrid, &failing}) {
    services.push_back(serviceDocument(*e, verifyService(*e)));
  }
  const std::string text = reportJSON(services);
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"name\": ")) << text;  // indented by two
  // The text ends at the bracket, without a line feed after it.
  EXPECT_TRUE(text.ends_with("}\n]")) << text;
  auto parsed = sdk::json::Parse(text);
  ASSERT_TRUE(parsed) << parsed.error().Text();
  const auto& report = parsed->AsArray();
  ASSERT_EQ(report.size(), 3u);

  // The outcome is written under the key "verdict". These lists are compared in order, so a
  // renamed, added or moved key fails the test.
  const std::vector<std::string> service_keys = {"name",    "id",       "kind",    "rc_compatible",
                                                 "verdict", "problems", "children"};
  const std::vector<std::string> child_keys = {"name",          "kind",     "id",      "full_id",
                                               "rc_compatible", "location", "children"};
  for (const auto& service : report) EXPECT_EQ(Keys(service), service_keys);

  const auto& db = report[0];
  EXPECT_EQ(db["name"].AsString(), "db \"100%\" \u00fc");
  EXPECT_EQ(db["id"].AsString(), "crn:v1:db");
  EXPECT_EQ(db["kind"].AsString(), "service");
  EXPECT_TRUE(db["rc_compatible"].AsBool());
  EXPECT_EQ(db["verdict"].AsString(), "passed");
  EXPECT_TRUE(db["problems"].AsArray().empty());
  const auto& plan = db["children"].AsArray().at(0);
  EXPECT_EQ(Keys(plan), child_keys);
  EXPECT_EQ(plan["id"].AsString(), "p");  // as the tree shows it
  EXPECT_EQ(plan["full_id"].AsString(), "crn:v1:db:p");
  // The plan's own location is empty although its deployment is in "us". The key is still written,
  // so scripts find the same keys on every child.
  EXPECT_EQ(plan["location"].AsString(), "");
  const auto& deployment = plan["children"].AsArray().at(0);
  EXPECT_EQ(Keys(deployment), child_keys);
  EXPECT_EQ(deployment["kind"].AsString(), "deployment");
  EXPECT_EQ(deployment["location"].AsString(), "us");
  EXPECT_TRUE(deployment["rc_compatible"].AsBool());
  // A leaf has an empty array here, not a missing key.
  EXPECT_TRUE(deployment["children"].AsArray().empty());

  const auto& vs = report[1];
  EXPECT_EQ(vs["kind"].AsString(), "iaas");
  EXPECT_EQ(vs["verdict"].AsString(), "hybrid");
  EXPECT_TRUE(vs["problems"].AsArray().empty());
  EXPECT_EQ(vs["children"].AsArray().at(0)["kind"].AsString(), "alias");

  const auto& mq = report[2];
  EXPECT_EQ(mq["verdict"].AsString(), "failed");
  std::vector<std::string> problems;
  // Flattens each problem into one line, with a blank before each location, so that the whole list
  // can be compared at once.
  for (const auto& problem : mq["problems"].AsArray()) {
    EXPECT_EQ(Keys(problem),
              (std::vector<std::string>{"rule", "kind", "name", "full_id", "locations"}));
    std::string line = problem["rule"].AsString() + " " + problem["kind"].AsString() + " " +
                       problem["name"].AsString() + " " + problem["full_id"].AsString();
    for (const auto& location : problem["locations"].AsArray()) line += " " + location.AsString();
    problems.push_back(line);
  }
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "rc_compatible_parent plan gold id:gold us eu",
                          "one_broker_type_per_location deployment f1 id:f1 us",
                      }));
  // Guards the index 1 in the next line.
  ASSERT_EQ(mq["children"].AsArray().size(), 2u);
  EXPECT_EQ(mq["children"].AsArray()[1]["children"].AsArray()[0]["name"].AsString(), "f1");

  // No services gives a bare pair of brackets, without the line breaks of a filled array.
  EXPECT_EQ(reportJSON({}), "[]");
}

// Covers the starting value 0, a repeated type, and two types that differ. Once mixed, the result
// stays 3 whatever type follows.
TEST_F(VerifyTest, BrokerTypesCombine) {
  EXPECT_EQ(combineBrokerTypes(0, 1), 1);
  EXPECT_EQ(combineBrokerTypes(2, 2), 2);
  EXPECT_EQ(combineBrokerTypes(1, 2), 3);
  EXPECT_EQ(combineBrokerTypes(3, 1), 3);
}

TEST(DescriptionLanguage, PartBeforeTheUnderscoreWhenSupported) {
  struct Case {
    const char* locale;
    const char* want;
  };
  // "nl_NL" is cut to "nl", which is not supported, so it gives "en". "fr-FR" has no underscore,
  // so nothing is cut off, and the whole text matches no language. "ja" needs no underscore to be
  // found.
  const Case cases[] = {{"zh_Hans", "zh"}, {"nl_NL", "en"}, {"de_DE", "de"},
                        {"ja", "ja"},      {"", "en"},      {"fr-FR", "en"}};
  for (const auto& c : cases) EXPECT_EQ(descriptionLanguage(c.locale), c.want) << c.locale;
}

// Compares the complete table, including the blanks at the ends of lines, so a change in padding
// or column width fails here.
TEST_F(VerifyTest, ServiceTableWithTheChildrenTree) {
  Entry service = E("service", "svc", false,
                    {E("plan", "gold", true, {Dep("dal", true, "us")}), E("plan", "free", false)});
  service.ID = "crn:svc";
  // The tree shows only the part after the last colon, here "c". The other children keep ids such
  // as "id:dal", shown as "dal".
  service.Children[0].ID = "a:b:c";
  service.Provider.Name = "ACME";
  service.Tags = {"x", "y"};
  // Two languages with different texts, so the output reveals which one the locale picked.
  service.OverviewUI["en"].Description = "English";
  service.OverviewUI["zh"].Description = "Chinese";
  // Only this flag is set. Bindable and RC Provisionable keep their defaults and print as false.
  service.Metadata.Service.Active = true;
  EXPECT_EQ(serviceTable(service, "en_US"),
            // Two empty headers: the first line holds only blanks.
            "                      \n"
            "ID                 crn:svc   \n"
            "Name               svc   \n"
            "Kind               service   \n"
            "Provider           ACME   \n"
            "Tags               x, y   \n"
            "Description        English   \n"
            "Active             true   \n"
            "Bindable           false   \n"
            "RC Compatible      false   \n"
            "RC Provisionable   false   \n"
            // The tree's own table inside the cell, its lines ending in its
            // own three blanks, then the outer table's.
            "Children           Name     Kind         ID     RC Compatible      \n"
            "                   gold     plan         c      true      \n"
            "                   |__dal   deployment   dal    true      \n"
            "                   free     plan         free   false      \n");
  EXPECT_NE(serviceTable(service, "zh_Hans").find("Description        Chinese   \n"),
            std::string::npos);
  EXPECT_NE(
      serviceTable(E("service", "bare", false), "").find("Children           No children found"),
      std::string::npos);
}

// Answers GetChildren from a map of id/kind to entries; every other
// operation is unexpected here.
class FakeRepository final : public api::resource_catalog::ResourceCatalogRepository {
 public:
  // The key is the id, a slash and the kind asked for, such as "id:p/deployment". The value is a
  // whole result, so a test can store a failure as well as a list.
  std::map<std::string, sdk::Result<std::vector<Entry>>> children;
  std::vector<std::string> asked;

  sdk::Result<Entry> DrillDown(const std::string&, int, bool) override { return unexpected(); }
  sdk::Result<Entry> Get(const std::string&, bool) override { return unexpected(); }
  sdk::Result<std::vector<Entry>> GetChildren(const std::string& id,
                                              const std::string& kind) override {
    // Recorded before the lookup, so requests without a prepared answer show up in `asked` too.
    asked.push_back(id + "/" + kind);
    auto it = children.find(id + "/" + kind);
    // A missing key means an entry without children, not an error.
    if (it == children.end()) return std::vector<Entry>{};
    return it->second;
  }
  sdk::Result<> ReloadFromCF(const models::ServiceIdentification&, bool) override {
    return unexpected();
  }
  sdk::Result<std::vector<Entry>> Search(const std::optional<api::resource_catalog::SearchOption>&,
                                         bool, bool) override {
    return unexpected();
  }
  std::unique_ptr<api::resource_catalog::ResourceCatalogRepository> Worker(
      client::Cancel) override {
    // This operation gives a pointer, not a result, so it cannot return unexpected() and has to
    // flag the call itself.
    ADD_FAILURE() << "unexpected call";
    return nullptr;
  }

 private:
  // Marks the running test as failed, then returns an error so that the calling code can carry on.
  // A std::unexpected converts to each of the result types above, so one helper serves them all.
  static std::unexpected<sdk::Error> unexpected() {
    ADD_FAILURE() << "unexpected call";
    return sdk::Fail("unexpected");
  }
};

TEST_F(VerifyTest, FetchGivesPlansAndFavorsTheirDeployments) {
  FakeRepository repository;
  // "*" asks for children of every kind. The alias already carries a deployment, which shows
  // whether the fetch leaves it alone.
  repository.children["id:s/*"] = std::vector<Entry>{
      E("plan", "p", false), E("alias", "a", false, {Dep("kept", false)}), E("favor", "f", false)};
  repository.children["id:p/deployment"] = std::vector<Entry>{Dep("d1", false)};
  auto service = fetchServiceChildren(repository, E("service", "s", false));
  ASSERT_TRUE(service) << service.error().Text();
  // The service's children are asked for first, then the deployments of the plan and the favor in
  // tree order. Nothing is asked for the alias.
  EXPECT_EQ(repository.asked,
            (std::vector<std::string>{"id:s/*", "id:p/deployment", "id:f/deployment"}));
  ASSERT_EQ(service->Children.size(), 3u);
  EXPECT_EQ(service->Children[0].Children.at(0).Name, "d1");
  EXPECT_EQ(service->Children[1].Children.at(0).Name, "kept");  // other kinds stay as they came
  EXPECT_TRUE(service->Children[2].Children.empty());

  // The list grows with each call, so it is emptied before the second fetch.
  repository.asked.clear();
  repository.children["id:p/deployment"] = sdk::Fail("[500] down");
  service = fetchServiceChildren(repository, E("service", "s", false));
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error().Text(), "[500] down");
  // The failure at the plan ends the fetch, so the favor's deployments are not requested. The
  // error text arrives unchanged.
  EXPECT_EQ(repository.asked, (std::vector<std::string>{"id:s/*", "id:p/deployment"}));
}

TEST_F(VerifyTest, ReportPrintsPassHybridOrGivesTheProblemWithTheTable) {
  std::ostringstream out;
  // The UI writes into `out`, which is declared first and therefore outlives it.
  auto ui = sdk::terminal::NewUI(std::make_unique<sdk::terminal::StringInput>(""), out);
  // A percent sign in a name prints as it is.
  ASSERT_TRUE(reportService(*ui, E("service", "100%s", false), "en_US"));
  EXPECT_EQ(out.str(), "Verification passed for service 100%s\n");

  // Empties the stream, so the next expectation sees only what its own call printed.
  out.str("");
  Entry hybrid = E("service", "h", false, {E("alias", "a", true)});
  ASSERT_TRUE(reportService(*ui, hybrid, "en_US"));
  // The expected table comes from serviceTable itself, as its layout has its own test. What counts
  // here is the order of pass line, notice and table, and the line feed after the table.
  EXPECT_EQ(out.str(), "Verification passed for service h\nService h is hybrid.\n" +
                           serviceTable(hybrid, "en_US") + "\n");

  out.str("");
  Entry failing = E("service", "f", false, {E("plan", "p", true)});
  auto r = reportService(*ui, failing, "en_US");
  // Stops before r.error() is read, which a successful result does not have.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            kInconsistent + "plan p and its parent.\n" + serviceTable(failing, "en_US"));
  // A failed service prints nothing. The problem and the table reach the caller only through the
  // error.
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace plugin::commands
