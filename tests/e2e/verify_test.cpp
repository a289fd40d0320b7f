// service-metadata-verify against a loopback resource catalog: one service
// and all services, the consistency findings with the service table and the
// children tree, the availability check, and paging of the catalog's lists.
#include <gtest/gtest.h>

#include <map>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

// An entry as the catalog sends it.
std::string EntryJSON(const std::string& id, const std::string& name, const std::string& kind,
                      bool rc, const std::string& location = "", const std::string& extra = "") {
  // The arguments go into the JSON as they are, without escaping, so they must hold no quotes or
  // backslashes. `extra` lands after the metadata object and before the last brace, so it must be
  // empty or start with a comma, as in `,"tags":["sql"]`. An empty `location` still sends the key,
  // with an empty string.
  return R"({"id":")" + id + R"(","name":")" + name + R"(","kind":")" + kind +
         R"(","metadata":{"rc_compatible":)" + (rc ? "true" : "false") +
         R"(,"deployment":{"location":")" + location + R"("}})" + extra + "}";
}

// Builds one page of a catalog list. The entries are joined with commas, and `resource_count` is
// the number on this page, not a total over several pages. An empty `next` marks the last page; a
// test of paging passes the link to follow.
std::string Page(const std::vector<std::string>& entries, const std::string& next = "") {
  std::string list;
  for (const auto& e : entries) list += (list.empty() ? "" : ",") + e;
  return R"({"offset":0,"limit":50,"resource_count":)" + std::to_string(entries.size()) +
         R"(,"resources":[)" + list + R"(],"next":")" + next + R"("})";
}

// Children lists the test names no route for are empty.
void ServeEmptyChildren(FakeServer& server) {
  server.Fallback([](const testsupport::RecordedRequest& r) {
    if (r.method == "GET" && (r.path.ends_with("/*") || r.path.ends_with("/deployment"))) {
      return Reply{200, {}, Page({})};
    }
    return Reply{404, {}, "no route"};
  });
}

// A catalog: the search answers `services`; children by entry id.
struct Catalog {
  // Routes match on the path without the query, so these entries come back whatever the command
  // searched for. Tests use this to send entries that the command itself must filter out.
  std::vector<std::string> services;
  std::map<std::string, std::vector<std::string>> children;     // GET /api/v1/<id>/*
  std::map<std::string, std::vector<std::string>> deployments;  // GET /api/v1/<id>/deployment

  // Adds or replaces routes and removes none: a route set earlier on the same server stays unless
  // the catalog names the same id.
  void Serve(FakeServer& server) const {
    ServeEmptyChildren(server);
    server.Route("GET", "/api/v1", {200, {}, Page(services)});
    for (const auto& [id, list] : children) {
      server.Route("GET", "/api/v1/" + id + "/*", {200, {}, Page(list)});
    }
    for (const auto& [id, list] : deployments) {
      server.Route("GET", "/api/v1/" + id + "/deployment", {200, {}, Page(list)});
    }
  }
};

class VerifyTest : public testing::Test {
 protected:
  // One service at a time, so that the requests come in a fixed order; the
  // report with fetching ahead is compared with this one in
  // verify_ahead_test.cpp.
  VerifyTest() { bin_.SetEnv("OFFERWRIGHT_MAX_IN_FLIGHT", "1"); }

  // Serves the catalog, logs in and runs the command once. Requests pile up in `server_` over
  // several calls, so a test that counts them per run must clear them in between. Environment
  // values set on `bin_` before the call apply to the run.
  testsupport::ProcessResult Run(const Catalog& catalog, const std::vector<std::string>& args,
                                 const LoginOptions& options = {}) {
    catalog.Serve(server_);
    LogIn(bin_, server_.URL(), options);
    std::vector<std::string> command{"service-metadata-verify"};
    command.insert(command.end(), args.begin(), args.end());
    return bin_.Run(command);
  }
  // Gives the requests in the order they were recorded, with the query still encoded as it was
  // sent, so comparing them checks the escaping too.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& r : server_.Requests()) targets.push_back(r.method + " " + r.target);
    return targets;
  }

  // Members go away in reverse order, so the server outlives `bin_`.
  FakeServer server_;
  Binary bin_;
};

// The table's rows from the blank first line to the tags, as printed for kService. The two
// constants must change together: the provider, the name and the joined tags here come from that
// entry.
const std::string kTableTop =
    "                      \n"
    "ID                 svc:1   \n"
    "Name               db   \n"
    "Kind               service   \n"
    "Provider           ACME   \n"
    "Tags               data, sql   \n";
// The line break inside the raw string falls between two JSON members, where white space means
// nothing. Descriptions in two languages let a test tell which one was chosen. The service is not
// RC compatible, so a compatible plan below it is a finding.
const std::string kService = EntryJSON("svc:1", "db", "service", false, "",
                                       R"(,"provider":{"name":"ACME"},"tags":["data","sql"],
                 "overview_ui":{"en":{"description":"English text"},"zh":{"description":"Chinese text"}})");

// Covers the whole report of a failed check: the finding, the service table and the children tree,
// and the requests behind them. The service is false and its plan gold is true, which is the
// mismatch reported; plan free and its deployment agree with their parents and appear only in the
// tree.
TEST_F(VerifyTest, OneServiceWithAnRCPlanUnderAServiceThatIsNot) {
  Catalog catalog;
  // The plan also called db comes first, so taking the first entry with the right name would pick
  // the wrong one.
  catalog.services = {EntryJSON("other", "db", "plan", false), kService};
  // The tree shows only the part of a child's id after the last colon: `a:b:free` is printed as
  // `free` and `x:dal` as `dal`. The ID row of the service keeps `svc:1` whole.
  catalog.children["svc:1"] = {EntryJSON("a:b:free", "free", "plan", false),
                               EntryJSON("a:b:gold", "gold", "plan", true)};
  // Gold has no list here, so the fallback answers its deployment request with an empty page and
  // the tree shows no row under it.
  catalog.deployments["a:b:free"] = {EntryJSON("x:dal", "dal", "deployment", false, "us-south")};
  auto r = Run(catalog, {"--service", "db"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Verifying service db...\n"
            "FAILED\n"
            "Inconsistent 'rc_compatible' properties found between plan gold and its parent.\n" +
                kTableTop +
                "Description        English text   \n"
                "Active             false   \n"
                "Bindable           false   \n"
                "RC Compatible      false   \n"
                "RC Provisionable   false   \n"
                "Children           Name     Kind         ID     RC Compatible      \n"
                "                   free     plan         free   false      \n"
                "                   |__dal   deployment   dal    false      \n"
                "                   gold     plan         gold   true      \n"
                "\n\n");
  EXPECT_EQ(r.err, "");
  // The exact order can be compared because the fixture allows one request in flight. Deployments
  // are fetched for both plans, gold included, although gold alone already decides the result.
  EXPECT_EQ(Targets(), (std::vector<std::string>{
                           "GET /api/v1?include=%2A&q=db+kind%3Aservice+kind%3Aiaas",
                           "GET /api/v1/svc:1/*?include=%2A",
                           "GET /api/v1/a:b:free/deployment?include=%2A",
                           "GET /api/v1/a:b:gold/deployment?include=%2A",
                       }));
}

TEST_F(VerifyTest, OneServiceFindings) {
  struct Case {
    const char* name;
    std::vector<std::string> plans;
    std::vector<std::string> deployments;  // of the first plan "p1"
    int status;
    std::string first_lines;  // the output up to the service table
  };
  // In the first case d1 agrees with p1 and only d2, named edge, is true under a false plan. In
  // the second, d1 and d3 share eu-de but are both false, so the location has one type. In the
  // third, the two deployments differ and both have an empty location, which is not compared; the
  // alias is true under a false service, yet this is no mismatch.
  const Case cases[] = {
      {"rc deployment under a plan that is not",
       {EntryJSON("p1", "p1", "plan", false)},
       {EntryJSON("d1", "d1", "deployment", false), EntryJSON("d2", "edge", "deployment", true)},
       1,
       "Verifying service db...\nFAILED\nInconsistent 'rc_compatible' properties found between "
       "deployment edge and its parent.\n"},
      {"two deployments of one type in one location pass",
       {EntryJSON("p1", "p1", "plan", false)},
       {EntryJSON("d1", "d1", "deployment", false, "eu-de"),
        EntryJSON("d2", "d2", "deployment", false, "us-south"),
        EntryJSON("d3", "d3", "deployment", false, "eu-de")},
       0,
       "Verifying service db...\nVerification passed for service db\n"},
      {"empty locations never conflict; the mixture is hybrid",
       // Children of an alias come with it: they are not fetched.
       {EntryJSON("al", "al", "alias", true, "",
                  R"(,"children":[)" + EntryJSON("d1", "d1", "deployment", true) + "," +
                      EntryJSON("d2", "d2", "deployment", false) + "]")},
       {},
       0,
       "Verifying service db...\nVerification passed for service db\nService db is hybrid.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server and binary for each case keep routes and settings of one case out of the
    // next. The fixture's limit of one request in flight is set on `bin_` only, which is fine here
    // because no case looks at the order of requests.
    FakeServer server;
    Catalog catalog;
    catalog.services = {kService};
    catalog.children["svc:1"] = c.plans;
    // For the alias case this only registers an empty list that no plan leads to.
    catalog.deployments["p1"] = c.deployments;
    catalog.Serve(server);
    Binary bin;
    LogIn(bin, server.URL());
    auto r = bin.Run({"service-metadata-verify", "--service", "db"});
    EXPECT_EQ(r.status, c.status) << r.out;
    // `substr` from 0 stops at the end of a shorter output, so a short report fails the comparison
    // instead of throwing.
    EXPECT_EQ(r.out.substr(0, c.first_lines.size()), c.first_lines) << r.out;
    // The table follows a failure or a hybrid service, but not a plain pass: the first case
    // expects it for status 1, the second does not, and the third does because its text contains
    // "hybrid".
    const bool table = c.status != 0 || c.first_lines.find("hybrid") != std::string::npos;
    EXPECT_EQ(r.out.find(kTableTop) != std::string::npos, table) << r.out;
  }
}

TEST_F(VerifyTest, LocationConflictAcrossPlans) {
  Catalog catalog;
  catalog.services = {EntryJSON("svc:1", "db", "iaas", true)};
  // The service is true and p2 is false, which is not reported: only a true child under a false
  // parent counts as a mismatch. Each deployment agrees with its own plan, so the location is the
  // one thing left to find.
  catalog.children["svc:1"] = {EntryJSON("p1", "p1", "plan", true),
                               EntryJSON("p2", "p2", "favor", false)};
  catalog.deployments["p1"] = {EntryJSON("d1", "d1", "deployment", true, "us-south")};
  // d1 is true and d2 is false, both in us-south but under different plans, so the conflict is
  // seen only if locations are gathered over the whole service.
  catalog.deployments["p2"] = {EntryJSON("d2", "d2", "deployment", false, "us-south")};
  auto r = Run(catalog, {"--service=db"});
  EXPECT_EQ(r.status, 1);
  // `rfind` with position 0 can match only at the very start, so a result of 0 means that the
  // output begins with this text.
  EXPECT_EQ(r.out.rfind("Verifying service db...\nFAILED\nInconsistent broker types found in "
                        "location us-south. For same location, only one type of service broker "
                        "is allowed.\n                      \nID                 svc:1   \n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("\nKind               iaas   \n"), std::string::npos);
}

TEST_F(VerifyTest, HybridServiceStillPassesAndShowsItsTable) {
  Catalog catalog;
  catalog.services = {kService};
  // The same true-under-false pair fails for a plan. For an alias it makes the service hybrid,
  // with status 0.
  catalog.children["svc:1"] = {EntryJSON("c1", "alias-1", "alias", true)};
  auto r = Run(catalog, {"--service", "db"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Verifying service db...\n"
            "Verification passed for service db\n"
            "Service db is hybrid.\n" +
                kTableTop +
                "Description        English text   \n"
                "Active             false   \n"
                "Bindable           false   \n"
                "RC Compatible      false   \n"
                "RC Provisionable   false   \n"
                "Children           Name      Kind    ID   RC Compatible      \n"
                "                   alias-1   alias   c1   true      \n"
                "\n");
  // Children of kinds other than plan and favor are not asked for deployments.
  EXPECT_EQ(Targets().size(), 2u);
}

TEST_F(VerifyTest, ServiceWithoutChildrenAndServiceNotFound) {
  Catalog catalog;
  // The second service differs from the first only in case. Asking for db must find svc:1 and not
  // be confused by Db.
  catalog.services = {kService, EntryJSON("svc:2", "Db", "service", false)};
  catalog.Serve(server_);
  LogIn(bin_, server_.URL());
  auto r = bin_.Run({"service-metadata-verify", "--service", "db"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Verifying service db...\nVerification passed for service db\n");

  // The name must match exactly, and only services and iaas entries count.
  for (const char* name : {"DB", "other", ""}) {
    SCOPED_TRACE(name);
    r = bin_.Run({"service-metadata-verify", "--service", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Verifying service " + std::string(name) + "...\nFAILED\nService " + name +
                         " is not found\n\n");
  }
}

TEST_F(VerifyTest, DescriptionInTheUsersLanguage) {
  struct Case {
    const char* locale;
    const char* description;
  };
  // zh_Hans has to be matched to the catalog's `zh` text. The entry has no text for nl_NL, so
  // English is used instead.
  const Case cases[] = {{"zh_Hans", "Chinese text"}, {"nl_NL", "English text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    FakeServer server;
    Catalog catalog;
    catalog.services = {kService};
    // The true plan under the false service makes the check fail on purpose: a plain pass prints
    // no table and so no description.
    catalog.children["svc:1"] = {EntryJSON("p", "p", "plan", true)};
    catalog.Serve(server);
    Binary bin;
    LogIn(bin, server.URL(), {.locale = c.locale});
    auto r = bin.Run({"service-metadata-verify", "--service", "db"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string(c.description) + "   \n"), std::string::npos) << r.out;
  }
}

TEST_F(VerifyTest, AllServicesGoOnAfterAFailure) {
  Catalog catalog;
  // The bad service comes first, so the pass of good proves that the run went on. The plan between
  // them must be left out, although the search returned it.
  catalog.services = {EntryJSON("bad", "bad", "service", false),
                      EntryJSON("p0", "stray-plan", "plan", true),
                      EntryJSON("good", "good", "iaas", false)};
  catalog.children["bad"] = {EntryJSON("bp", "bp", "plan", true)};
  catalog.children["good"] = {EntryJSON("gp", "gp", "plan", false)};
  auto r = Run(catalog, {});
  EXPECT_EQ(r.status, 1);
  // A finding is headed "Error" under its own service here, and "FAILED" comes once at the end for
  // the whole run. The bad entry has no provider, tags or description, and their rows are still
  // printed with empty values.
  EXPECT_EQ(r.out,
            "Verifying all services...\n"
            "Verifying service bad...\n"
            "Error\n"
            "Inconsistent 'rc_compatible' properties found between plan bp and its parent.\n"
            "                      \n"
            "ID                 bad   \n"
            "Name               bad   \n"
            "Kind               service   \n"
            "Provider              \n"
            "Tags                  \n"
            "Description           \n"
            "Active             false   \n"
            "Bindable           false   \n"
            "RC Compatible      false   \n"
            "RC Provisionable   false   \n"
            "Children           Name   Kind   ID   RC Compatible      \n"
            "                   bp     plan   bp   true      \n"
            "\n"
            "Verifying service good...\n"
            "Verification passed for service good\n"
            "FAILED\n"
            "Error is detected. Check the messages above.\n"
            "\n");
  // Without a service name the query holds only the two kinds. No request mentions p0, so the
  // stray plan is dropped before any children are fetched.
  EXPECT_EQ(Targets(), (std::vector<std::string>{
                           "GET /api/v1?include=%2A&q=kind%3Aservice+kind%3Aiaas",
                           "GET /api/v1/bad/*?include=%2A",
                           "GET /api/v1/bp/deployment?include=%2A",
                           "GET /api/v1/good/*?include=%2A",
                           "GET /api/v1/gp/deployment?include=%2A",
                       }));
}

TEST_F(VerifyTest, AllServicesErrorColourWhenColoursAreOn) {
  Catalog catalog;
  catalog.services = {EntryJSON("bad", "bad", "service", false)};
  catalog.children["bad"] = {EntryJSON("bp", "bp", "plan", true)};
  bin_.SetEnv("CIRROVA_COLOR", "true");
  auto r = Run(catalog, {});
  EXPECT_EQ(r.status, 1);
  // The escape sequence is bold red, and the reset comes before the line break, so the colour does
  // not reach the text below.
  EXPECT_NE(r.out.find("\n\x1b[1;31mError\x1b[0m\n"), std::string::npos) << r.out;
}

TEST_F(VerifyTest, AllServicesStopAtAFailedChildrenFetch) {
  Catalog catalog;
  catalog.services = {EntryJSON("s1", "s1", "service", false),
                      EntryJSON("s2", "s2", "service", false)};
  // Set before Run, this route stays in place because the catalog names no children for s1. A
  // failed fetch ends the run at once, unlike a finding, after which the next service is still
  // verified.
  server_.Route("GET", "/api/v1/s1/*", {500, {}, R"({"code":500,"message":"catalog down"})"});
  catalog.children["s2"] = {};
  // One service at a time: the search and the failed fetch, nothing more.
  bin_.SetEnv("OFFERWRIGHT_MAX_IN_FLIGHT", "1");
  auto r = Run(catalog, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Verifying all services...\nVerifying service s1...\nFAILED\n[500] catalog down\n\n");
  EXPECT_EQ(Targets().size(), 2u);
  // Fetching ahead: the same report; a fetch already under way for the next
  // service may have been sent.
  server_.ClearRequests();
  bin_.SetEnv("OFFERWRIGHT_MAX_IN_FLIGHT", "8");
  auto ahead = Run(catalog, {});
  EXPECT_EQ(ahead.status, 1);
  EXPECT_EQ(ahead.out, r.out);
  // The search and the fetch for s1 are always sent. The third can only be the children of s2,
  // whose list is empty and leads to no more requests.
  EXPECT_GE(Targets().size(), 2u);
  EXPECT_LE(Targets().size(), 3u);
}

TEST_F(VerifyTest, AllServicesWithNothingFound) {
  // An empty search result is not an error when no name was given: the heading stands alone and
  // the status is 0.
  auto r = Run(Catalog{}, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Verifying all services...\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(VerifyTest, AvailabilityCheck) {
  struct Case {
    const char* name;
    LoginOptions options;
    std::string out;
  };
  // Both logins point at `server_`, so the check at the end of the test proves that these refusals
  // came before any request to the catalog.
  const Case cases[] = {
      {"no IAM token",
       {.iam_token = ""},
       "FAILED\nThe remote API does not support the operation. IAM token service is not "
       "available.\n\n"},
      {"cloud type is case-sensitive",
       {.region_type = "Public"},
       "FAILED\nThis command is only available for public cloud.\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Binary bin;
    LogIn(bin, server_.URL(), c.options);
    auto r = bin.Run({"service-metadata-verify"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
  Binary logged_out;
  auto r = logged_out.Run({"service-metadata-verify", "--service", "db"});
  EXPECT_EQ(r.out, "FAILED\nNo API endpoint set. Use 'cv api' to set an endpoint.\n\n");
  // A stray argument gives status 2, not the 1 of a failed check, even when nobody is logged in.
  r = logged_out.Run({"service-metadata-verify", "extra"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(VerifyTest, PagingStaysOnTheCatalogsOrigin) {
  // A path-only "next" is fetched from the same host.
  server_.Handle("GET", "/api/v1", [](const testsupport::RecordedRequest& r) -> Reply {
    if (r.query == "page=2") return {200, {}, Page({EntryJSON("s2", "s2", "service", false)})};
    return {200, {}, Page({EntryJSON("s1", "s1", "service", false)}, "/api/v1?page=2")};
  });
  ServeEmptyChildren(server_);
  LogIn(bin_, server_.URL());
  auto r = bin_.Run({"service-metadata-verify"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "Verifying all services...\n"
            "Verifying service s1...\nVerification passed for service s1\n"
            "Verifying service s2...\nVerification passed for service s2\n");

  // A "next" on another origin is refused: nothing is sent there.
  FakeServer elsewhere;
  elsewhere.Fallback([](const testsupport::RecordedRequest&) {
    return Reply{200, {}, Page({EntryJSON("evil", "evil", "service", false)})};
  });
  FakeServer catalog;
  catalog.Route(
      "GET", "/api/v1",
      {200,
       {},
       Page({EntryJSON("s1", "s1", "service", false)}, elsewhere.URL() + "/api/v1?page=2")});
  Binary bin;
  LogIn(bin, catalog.URL());
  r = bin.Run({"service-metadata-verify"});
  EXPECT_EQ(r.status, 1);
  // The first page with s1 did arrive, but s1 is not verified: an incomplete list fails as a whole
  // before any service is looked at.
  EXPECT_EQ(r.out, "Verifying all services...\nFAILED\nThe list's next page is on " +
                       elsewhere.URL() + ", not on " + catalog.URL() +
                       " where the list began: not followed.\n\n");
  EXPECT_TRUE(elsewhere.Requests().empty());
}

}  // namespace
}  // namespace e2e
