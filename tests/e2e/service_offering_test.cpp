// The service offering commands against a loopback console: the list walked
// page by page, one offering shown field by field, deletion with and without
// confirmation; exact output, exit status and requests sent.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

using testsupport::FakeServer;
using testsupport::RecordedRequest;
using testsupport::Reply;

// Printed before the console's answer is known, so the same line precedes "OK", "FAILED" and the
// empty-list notice alike. The one list run below without it is the run that fails the login
// check.
const std::string kListing = "Listing Cirrova public service offerings...\n";

// One resource of the service list, as the console passes it through.
std::string resource(const std::string& label, const std::string& entity_extra = "") {
  // `entity_extra` is pasted directly after the last entity member, so it has to begin with a
  // comma and hold whole members. `label` goes in unescaped and must not need JSON escaping. The
  // metadata `url` differs on purpose from any entity `url` a test adds, which shows which of the
  // two is displayed.
  return R"({"metadata":{"guid":"guid-)" + label +
         R"(","url":"/v2/services/x","created_at":"2020-01-02T03:04:05Z","updated_at":"2021-06-07"},)"
         R"("entity":{"label":")" +
         label +
         R"(","provider":"core","version":"1.2","active":true,"bindable":false,)"
         R"("plan_updateable":true,"description":"short )" +
         label + R"(","ace_longDescription":"long )" + label + R"(")" + entity_extra + "}}";
}

// An empty `next` marks the last page. A non-empty one is written as the console writes it,
// without the `/rest` prefix that the recorded requests carry.
std::string page(const std::string& next, const std::vector<std::string>& resources) {
  std::string list;
  for (const auto& r : resources) list += (list.empty() ? "" : ",") + r;
  return R"({"next_url":")" + next + R"(","resources":[)" + list + "]}";
}

Reply json(std::string body, int status = 200) {
  return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

// The service list in three pages told apart by their "page" query value.
void serveThreePages(FakeServer& server) {
  // The first request has no `page` value and falls through to the last return. The chain is then
  // page=2, page=3 and an empty `next_url`, which ends the walk. Other query values are ignored,
  // so the same handler also serves requests with a region or a label filter.
  server.Handle("GET", "/rest/v2/services", [](const RecordedRequest& r) {
    if (r.query.find("page=2") != std::string::npos) {
      return json(page("/v2/services?page=3", {resource("c-offering")}));
    }
    if (r.query.find("page=3") != std::string::npos) return json(page("", {resource("d")}));
    return json(page("/v2/services?page=2", {resource("a"), resource("bb")}));
  });
}

// Flattens each request to "METHOD path?query" so that a whole exchange compares as one list,
// order included. The "?" is written even when the query is empty.
std::vector<std::string> queries(const FakeServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.Requests()) out.push_back(r.method + " " + r.path + "?" + r.query);
  return out;
}

// `server` is declared before `bin`, so it is built first and destroyed last, and its URL exists
// when the constructor body logs in. Logging in leaves no request on the server: tests that expect
// an empty request list rely on that.
struct Console {
  FakeServer server;
  Binary bin;
  explicit Console(const LoginOptions& options = {}) { LogIn(bin, server.URL(), options); }
};

TEST(ServiceOfferings, ListWalksEveryPageInOrder) {
  Console c;
  serveThreePages(c.server);
  // The surplus argument is accepted without a usage error, unlike a surplus one to
  // `service-offering`.
  auto r = c.bin.Run({"service-offerings", "ignored-argument"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Widths are taken over all pages, not per page: "c-offering" arrives on page 2, yet its 10
  // characters plus 3 spaces set the 13-character label column for "a" from page 1 too. The last
  // column is not padded to a common width; its cells just get three spaces, so "Updated" and
  // "2021-06-07" end at different places.
  EXPECT_EQ(r.out,
            kListing +
                "OK\n"
                "Label        Provider   Version   Active   Bindable   Plan Updateable   Created"
                "                Updated   \n"
                "a            core       1.2       Yes      No         Yes               "
                "2020-01-02T03:04:05Z   2021-06-07   \n"
                "bb           core       1.2       Yes      No         Yes               "
                "2020-01-02T03:04:05Z   2021-06-07   \n"
                "c-offering   core       1.2       Yes      No         Yes               "
                "2020-01-02T03:04:05Z   2021-06-07   \n"
                "d            core       1.2       Yes      No         Yes               "
                "2020-01-02T03:04:05Z   2021-06-07   \n"
                "\n");
  // The depth parameter belongs to the first request alone. Later ones repeat the query of
  // `next_url` exactly, so "/v2/services?page=2" becomes "/rest/v2/services?page=2" with nothing
  // added.
  EXPECT_EQ(queries(c.server), (std::vector<std::string>{
                                   "GET /rest/v2/services?inline-relations-depth=1",
                                   "GET /rest/v2/services?page=2",
                                   "GET /rest/v2/services?page=3",
                               }));
  auto requests = c.server.Requests();
  EXPECT_EQ(requests[0].Header("Authorization"), "bearer uaa-token");
}

TEST(ServiceOfferings, DescriptionsComeAfterUpdated) {
  Console c;
  c.server.Route("GET", "/rest/v2/services", json(page("", {resource("a")})));
  auto r = c.bin.Run({"service-offerings", "-d"});
  EXPECT_EQ(r.status, 0);
  // With two columns after it, "Updated" is no longer last and is now padded: 7 characters plus 6
  // spaces make 13, the width of "2021-06-07" plus 3.
  EXPECT_EQ(r.out, kListing +
                       "OK\n"
                       "Label   Provider   Version   Active   Bindable   Plan Updateable   Created"
                       "                Updated      Description   Long Description   \n"
                       "a       core       1.2       Yes      No         Yes               "
                       "2020-01-02T03:04:05Z   2021-06-07   short a       long a   \n"
                       "\n");
}

// Cloud Controllers backed by MySQL write booleans as 1 and 0; such an
// offering lists like any other, and a number that is no boolean still fails.
TEST(ServiceOfferings, BooleansWrittenAsOneAndZero) {
  Console c;
  std::string numeric = resource("m");
  // Each pass edits `numeric` in place, swapping a literal for its numeric form. The search text
  // must match what `resource` writes, spacing included: a failed `find` gives `npos`, and
  // `replace` then throws `std::out_of_range`.
  for (auto [from, to] : {std::pair{R"("active":true)", R"("active":1)"},
                          std::pair{R"("bindable":false)", R"("bindable":0)"}}) {
    numeric.replace(numeric.find(from), std::string_view(from).size(), to);
  }
  // The offering with true and false sits beside the one with 1 and 0, so the two rows must agree
  // in everything but the label.
  c.server.Route("GET", "/rest/v2/services", json(page("", {resource("a"), numeric})));
  auto r = c.bin.Run({"service-offerings"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kListing +
                       "OK\n"
                       "Label   Provider   Version   Active   Bindable   Plan Updateable   Created"
                       "                Updated   \n"
                       "a       core       1.2       Yes      No         Yes               "
                       "2020-01-02T03:04:05Z   2021-06-07   \n"
                       "m       core       1.2       Yes      No         Yes               "
                       "2020-01-02T03:04:05Z   2021-06-07   \n"
                       "\n");

  Console other;
  // `resource` already writes `plan_updateable` as true; the extra member repeats the key with 2.
  // The run must fail on the repeated value rather than settle for the first.
  other.server.Route("GET", "/rest/v2/services",
                     json(page("", {resource("x", R"(,"plan_updateable":2)")})));
  auto bad = other.bin.Run({"service-offerings"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, kListing +
                         "FAILED\nError parsing JSON: cannot unmarshal number into field "
                         "entity.plan_updateable of type bool\n\n");
}

TEST(ServiceOfferings, RegionIDComesFirstInTheQuery) {
  // The expected query is in alphabetical order of its keys, which puts `env_id` before
  // `inline-relations-depth`. The page handler ignores both, so the walk still takes three
  // requests.
  Console c({.region_id = "eu-de"});
  serveThreePages(c.server);
  auto r = c.bin.Run({"service-offerings"});
  EXPECT_EQ(r.status, 0);
  auto q = queries(c.server);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0], "GET /rest/v2/services?env_id=eu-de&inline-relations-depth=1");
}

TEST(ServiceOfferings, EmptyListSaysSoWithoutOK) {
  // A null list counts as empty, just like `[]`, and the run succeeds. Leaving the key out
  // altogether is an error, as the first case of `ListFailures` shows.
  for (const char* body : {R"({"next_url":"","resources":[]})", R"({"resources":null})"}) {
    SCOPED_TRACE(body);
    Console c;
    c.server.Route("GET", "/rest/v2/services", json(body));
    auto r = c.bin.Run({"service-offerings"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kListing + "No public service offerings were found.\n\n");
  }
}

TEST(ServiceOfferings, ListFailures) {
  struct Case {
    const char* name;
    Reply reply;
    std::string failure;
  };
  // The first two answers come with status 200 and fail on their shape alone. In the third, the
  // description is the `message` of the body with a full stop added: "maintenance" becomes
  // "maintenance."
  const Case cases[] = {
      {"page without resources", json(R"({"next_url":""})"),
       "Error parsing JSON: the answer has no \"resources\""},
      {"resources of the wrong shape", json(R"({"resources":{"a":1}})"),
       "Error parsing JSON: cannot unmarshal object into value of type array"},
      {"console error body", json(R"({"statusCode":503,"message":"maintenance"})", 503),
       "Error response from server.\nStatus code: 503\nDescription: maintenance."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    console.server.Route("GET", "/rest/v2/services", c.reply);
    auto r = console.bin.Run({"service-offerings"});
    EXPECT_EQ(r.status, 1);
    // Failures in text mode are reported on standard output, after the listing line; standard
    // error stays empty.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kListing + "FAILED\n" + c.failure + "\n\n");
  }
}

TEST(ServiceOfferings, LoginIsCheckedBeforeAnyRequest) {
  Console c({.uaa_token = ""});
  auto r = c.bin.Run({"service-offerings"});
  EXPECT_EQ(r.status, 1);
  // The listing line is absent here: the login check comes before the announcement as well as
  // before the first request.
  EXPECT_EQ(r.out, "FAILED\nNot logged in. Use 'cv login' to log in.\n\n");
  EXPECT_TRUE(c.server.Requests().empty());
}

TEST(ServiceOfferings, GermanHeadersAndYesNo) {
  Console c({.locale = "de_DE"});
  c.server.Route("GET", "/rest/v2/services", json(page("", {resource("a")})));
  auto r = c.bin.Run({"service-offerings"});
  EXPECT_EQ(r.status, 0);
  const std::string header =
      "Bezeichnung   Anbieter   Version   Aktiv   Bindbar   Plan aktualisierbar   "
      "Erstellt               Aktualisiert   \n";
  const std::string row =
      "a             core       1.2       Ja      Nein      Ja                    "
      "2020-01-02T03:04:05Z   2021-06-07   \n";
  // Searching for header and row together leaves the lines above the table out of this check.
  // Widths follow the translated words: "Bezeichnung" has 11 characters, so the first column is 14
  // wide.
  EXPECT_NE(r.out.find(header + row), std::string::npos) << r.out;

  c.server.Route("GET", "/rest/v2/services", json(page("", {resource("a")})));
  r = c.bin.Run({"service-offering", "a"});
  // The three spaces and the newline tie the match to a value at the end of a row, not to the same
  // letters inside some other word.
  EXPECT_NE(r.out.find("Ja   \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Nein   \n"), std::string::npos) << r.out;
}

TEST(ServiceOffering, ShowsOnlyRowsWithValuesAndTheBooleansAlways) {
  Console c;
  c.server.Route(
      "GET", "/rest/v2/services",
      json(page("", {R"({"metadata":{"guid":"g1"},"entity":{"label":"my db",)"
                     R"("tags":["a","b"],"long_description":"ignored","active":true}})"})));
  auto r = c.bin.Run({"service-offering", "my db"});
  EXPECT_EQ(r.status, 0);
  // The row after "OK" is a heading with two empty cells. "Plan Updateable:" is the widest name,
  // 16 characters, so values start after 19. `bindable` and `plan_updateable` are missing from the
  // answer and still show as "No", while `long_description` is not shown, because the long text is
  // read from `ace_longDescription`.
  EXPECT_EQ(r.out,
            "Getting the info of service offering 'my db'...\n"
            "OK\n"
            "                      \n"
            "Label:             my db   \n"
            "GUID:              g1   \n"
            "Tags:              a, b   \n"
            "Active:            Yes   \n"
            "Bindable:          No   \n"
            "Plan Updateable:   No   \n"
            "\n");
  // The name is sent as a label filter in query encoding: the colon becomes %3A and the space a
  // plus sign. The delete command puts the name in the path instead, where the space is %20.
  EXPECT_EQ(
      queries(c.server),
      (std::vector<std::string>{"GET /rest/v2/services?inline-relations-depth=1&q=label%3Amy+db"}));
}

TEST(ServiceOffering, EveryFieldInItsRow) {
  Console c;
  c.server.Route(
      "GET", "/rest/v2/services",
      json(page("", {resource("full", R"(,"url":"u","info_url":"i","documentation_url":"doc",)"
                                      R"("service_broker_guid":"sb","service_plans_url":"sp",)"
                                      R"("tags":["t"],"requires":["syslog","route"])")})));
  auto r = c.bin.Run({"service-offering", "full"});
  EXPECT_EQ(r.status, 0);
  // Rows keep a fixed order, whatever the order of the members in the answer. "URL" is the
  // entity's "u", not the metadata's "/v2/services/x".
  EXPECT_EQ(r.out,
            "Getting the info of service offering 'full'...\n"
            "OK\n"
            "                          \n"
            "Label:                 full   \n"
            "Provider:              core   \n"
            "Version:               1.2   \n"
            "GUID:                  guid-full   \n"
            "URL:                   u   \n"
            "Info URL:              i   \n"
            "Documentation URL:     doc   \n"
            "Service Broker GUID:   sb   \n"
            "Service Plans URL:     sp   \n"
            "Created:               2020-01-02T03:04:05Z   \n"
            "Updated:               2021-06-07   \n"
            "Tags:                  t   \n"
            "Requires:              syslog, route   \n"
            "Active:                Yes   \n"
            "Bindable:              No   \n"
            "Plan Updateable:       Yes   \n"
            "Description:           short full   \n"
            "Long Description:      long full   \n"
            "\n");
}

TEST(ServiceOffering, ServerIgnoringTheFilterGivesItsFirstOffering) {
  Console c;
  serveThreePages(c.server);
  auto r = c.bin.Run({"service-offering", "zzz"});
  EXPECT_EQ(r.status, 0);
  // The label of the answer is not compared with the name asked for: "zzz" yields "a". Values
  // start after 20 characters here, since "Long Description:" has 17 and is the widest name shown.
  EXPECT_NE(r.out.find("Label:              a   \n"), std::string::npos) << r.out;
  // The walk stops at the first offering: no second page.
  EXPECT_EQ(c.server.Requests().size(), 1u);
}

TEST(ServiceOffering, EmptyFilteredListIsNotFound) {
  Console c;
  c.server.Route("GET", "/rest/v2/services", json(page("", {})));
  // The percent sign tests two things: the messages must repeat "%s" literally instead of treating
  // it as a format directive, and the query must escape it, giving "100%25s". Finding nothing is a
  // failure here, whereas an empty full list exits with 0.
  auto r = c.bin.Run({"service-offering", "100%s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Getting the info of service offering '100%s'...\n"
            "FAILED\nService offering '100%s' was not found.\n\n");
  EXPECT_EQ(c.server.Requests().at(0).query, "inline-relations-depth=1&q=label%3A100%25s");
}

TEST(ServiceOffering, WrongArgumentsAreUsageErrors) {
  Console c;
  // Covers a missing name, a surplus one and an empty one. A lone `-f` does not stand in for the
  // name.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"service-offering"},
        std::vector<std::string>{"service-offering", "a", "b"},
        std::vector<std::string>{"service-offering", ""},
        std::vector<std::string>{"service-offering-delete", "-f"},
        std::vector<std::string>{"service-offering-delete", "-f", ""}}) {
    SCOPED_TRACE(args.size());
    auto r = c.bin.Run(args);
    EXPECT_EQ(r.status, 2);
    // `rfind` with position 0 is a prefix test: the usage text after "NAME:" differs between the
    // commands and is left open.
    EXPECT_EQ(r.out.rfind("FAILED\nIncorrect Usage.\n\nNAME:\n", 0), 0u) << r.out;
  }
  EXPECT_TRUE(c.server.Requests().empty());
}

// Has no newline because the answer follows on the same line; the expected outputs append the
// input to it.
const std::string kDeleteQuestion =
    "Are you sure you want to delete the service offering 'my db'? (yes/no) > ";
const std::string kDeleting = "Deleting service offering 'my db'...\n";

TEST(ServiceOfferingDelete, ConfirmedOrForcedDeletes) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string question;
  };
  // With `-f` there is no question and no input is needed. The flag is accepted after the name
  // here and before it in the tests further down.
  const Case cases[] = {
      {{"service-offering-delete", "my db", "-f"}, "", ""},
      {{"service-offering-delete", "my db"}, "yes\n", kDeleteQuestion + "yes\n"},
      {{"service-offering-delete", "my db"}, "Y\n", kDeleteQuestion + "Y\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.input);
    Console c;
    c.server.Route("DELETE", "/rest/services/deleteServiceOffering/my%20db", {204, {}, ""});
    auto r = c.bin.Run(k.args, k.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, k.question + kDeleting + "OK\nService offering 'my db' was deleted.\n");
    auto requests = c.server.Requests();
    // Exactly one request: the offering is deleted by name, with no lookup of its GUID beforehand.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_EQ(requests[0].target, "/rest/services/deleteServiceOffering/my%20db");
  }
}

TEST(ServiceOfferingDelete, AnswerNoEndsQuietly) {
  // A bare Enter counts as no. Declining is a success with status 0, and the deleting line is
  // never printed.
  for (const char* input : {"no\n", "\n"}) {
    SCOPED_TRACE(input);
    Console c;
    auto r = c.bin.Run({"service-offering-delete", "my db"}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDeleteQuestion + input);
    EXPECT_TRUE(c.server.Requests().empty());
  }
}

TEST(ServiceOfferingDelete, PromptErrorsFail) {
  struct Case {
    std::string input;
    std::string out;
  };
  // Input that ends without a line is an error, unlike an empty line, which means no. An unknown
  // word fails at once; the question is not asked again.
  const Case cases[] = {
      {"", kDeleteQuestion + "FAILED\nCould not read from input: EOF\n\n"},
      {"maybe\n", kDeleteQuestion + "maybe\nFAILED\ninput must be 'y', 'n', 'yes' or 'no'\n\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.input);
    Console c;
    auto r = c.bin.Run({"service-offering-delete", "my db"}, k.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, k.out);
    EXPECT_TRUE(c.server.Requests().empty());
  }
}

TEST(ServiceOfferingDelete, NotFoundIsAnOrdinaryLine) {
  Console c;
  c.server.Route("DELETE", "/rest/services/deleteServiceOffering/my%20db",
                 json(R"({"statusCode":404,"message":"gone"})", 404));
  auto r = c.bin.Run({"service-offering-delete", "-f", "my db"});
  EXPECT_EQ(r.status, 0);
  // A 404 exits with 0 and prints neither "OK" nor "FAILED", so a script can repeat a deletion
  // without tripping over an offering that is already gone.
  EXPECT_EQ(r.out, kDeleting + "Service offering 'my db' was not found.\n");
}

TEST(ServiceOfferingDelete, OtherErrorsFail) {
  Console c;
  c.server.Route("DELETE", "/rest/services/deleteServiceOffering/my%20db",
                 {500, {}, "internal trouble"});
  auto r = c.bin.Run({"service-offering-delete", "-f", "my db"});
  EXPECT_EQ(r.status, 1);
  // A body that is not JSON becomes the description as it stands, in the same message shape as a
  // console error with a `message` member.
  EXPECT_EQ(r.out, kDeleting +
                       "FAILED\nError response from server.\nStatus code: 500\nDescription: "
                       "internal trouble.\n\n");
}

// As JSON, what the console did not say (or said null) is null, and what it
// said, even false or "", is kept: a script tells "not active" from "not
// said". The text output shows both as before.
TEST(ServiceOfferingJSON, NotSaidIsNull) {
  FakeServer server;
  Binary bin;
  LogIn(bin, server.URL());
  server.Route("GET", "/rest/v2/services",
               json(page("", {R"({"metadata":{"guid":"g"},"entity":{"label":"x","active":false,)"
                              R"("bindable":null,"description":"","tags":[]}})"})));
  auto r = bin.Run({"service-offering", "x", "--output", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The output is the bare object, without the "Getting the info" and "OK" lines, so it can be
  // parsed whole. Keys differ from those in the answer: `active` becomes `is_active`, for example.
  // An empty `tags` list stays `[]`, while the absent `requires` is null.
  EXPECT_EQ(r.out,
            "{\n  \"guid\": \"g\",\n  \"created\": null,\n  \"updated\": null,\n"
            "  \"label\": \"x\",\n  \"provider\": null,\n  \"version\": null,\n"
            "  \"url\": null,\n  \"info_url\": null,\n  \"document_url\": null,\n"
            "  \"service_broker_guid\": null,\n  \"service_plans_url\": null,\n"
            "  \"tags\": [],\n  \"requires\": null,\n  \"is_active\": false,\n"
            "  \"is_bindable\": null,\n  \"is_plan_updateable\": null,\n"
            "  \"description\": \"\",\n  \"long_description\": null\n}\n");
  // In text, the false `active` and the null `bindable` both read "No". The padding of 12 and 10
  // spaces brings both names to 19 characters, the 16 of "Plan Updateable:" plus 3.
  auto text = bin.Run({"service-offering", "x"});
  EXPECT_NE(text.out.find("Active:" + std::string(12, ' ') +
                          "No   \nBindable:" + std::string(10, ' ') + "No   \n"),
            std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace e2e
