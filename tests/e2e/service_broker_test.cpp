// The broker commands as the host runs them, against a loopback server that
// plays both services that keep brokers: BSS (at the server's root) and the
// console (under /rest). Each behaviour is run on both services, chosen
// either by SERVICE_BROKER_ENDPOINT or by the answer to the BSS probe.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

using testsupport::FakeServer;
using testsupport::RecordedRequest;
using testsupport::Reply;

// Serves both as the collection address that create posts to and as the prefix for a single
// broker's address. FakeServer routes and the request counts in BrokerChoice are built from it.
const std::string kBSSBrokers = "/crv/provisioning/catalog/v2/serviceBrokers";
// Carries what the description checks ask for here: a name, a URL and one visibility with an
// organization. "name" is written before "broker_url" although the expected bodies have them the
// other way round, which shows that keys are sorted before sending.
const std::string kValid = R"({"name":"b","broker_url":"https://broker.example",)"
                           R"("visibilities":[{"organization_name":"o"}]})";
// An empty list leads to the plain "was created" or "was updated" line. The body itself matters:
// create treats a reply with no body as a failure, even with a success status.
const Reply kNoWarnings{200, {}, R"({"warnings":[]})"};

enum class Service { kBSS, kConsole };
// kForced names the service in the environment and expects no probe; kProbed leaves the decision
// to the answer from /info and expects exactly one.
enum class Choice { kForced, kProbed };
struct Setup {
  Service service;
  Choice choice;
};
// Builds the suffix of the test name, such as "BSSForced" or "ConsoleProbed". GoogleTest requires
// these to be unique and free of punctuation, so a new Service or Choice value needs its own word
// here.
std::string SetupName(const testing::TestParamInfo<Setup>& info) {
  return std::string(info.param.service == Service::kBSS ? "BSS" : "Console") +
         (info.param.choice == Choice::kForced ? "Forced" : "Probed");
}

// A logged-in user whose BSS and console endpoints are the one server, with
// the service chosen as the parameter says.
class Broker : public testing::TestWithParam<Setup> {
 protected:
  // Prepares the login first, then either the variable or the probe's answer. GetParam() is
  // already available in a fixture's constructor, so the tests start with the service settled.
  Broker() {
    LogIn(bin_, server_.URL());
    if (GetParam().choice == Choice::kForced) {
      // "ACE" is the value that selects the console. The match is exact, as the BrokerChoice cases
      // show with "ace" and "bss".
      bin_.SetEnv("SERVICE_BROKER_ENDPOINT", bss() ? "BSS" : "ACE");
      server_.Route("GET", "/info", {500, {}, "the probe must not be sent"});
    } else {
      // Both answers are well formed, so the first attempt decides. A malformed or failed answer
      // would be tried again, and the single probe that Sent() expects would become two.
      server_.Route("GET", "/info",
                    {200,
                     {},
                     bss() ? R"({"supports":{"service_broker_cli":true}})"
                           : R"({"supports":{"service_broker_cli":false}})"});
    }
  }

  bool bss() const { return GetParam().service == Service::kBSS; }

  // Where each operation goes on the chosen service (`name` escaped).
  std::string FindPath(const std::string& name) const {
    // On BSS, looking up, updating and deleting a broker share one address and differ by method,
    // while the console has an address for each operation. `name` is appended as it stands, so
    // callers pass "a%25sb" for a broker called "a%sb".
    return bss() ? kBSSBrokers + "/" + name : "/rest/services/getServiceBrokerInfo/" + name;
  }
  std::string CreatePath() const { return bss() ? kBSSBrokers : "/rest/services/newServiceBroker"; }
  std::string UpdatePath(const std::string& name) const {
    // The console's address does not contain the name, so `name` is ignored there; the broker is
    // identified by "originalName" in the body instead.
    return bss() ? kBSSBrokers + "/" + name : "/rest/services/updateServiceBroker";
  }
  // The console takes a deletion as a PUT, so tests must register and compare the method through
  // this helper rather than assume DELETE.
  std::string DeleteMethod() const { return bss() ? "DELETE" : "PUT"; }
  std::string DeletePath(const std::string& name) const {
    // As with updates, the console's address leaves the name out; the body {"name":"b"} says which
    // broker is meant.
    return bss() ? kBSSBrokers + "/" + name : "/rest/services/deleteServiceBroker";
  }
  // A found broker in the chosen service's form.
  Reply Found(const std::string& name) const {
    // Both forms lead to the creator "c1" in the table, so a test can share one expectation.
    // `name` is pasted into the JSON without escaping and must not contain quotes or backslashes.
    if (bss()) {
      return {200, {}, R"({"name":")" + name + R"(","created_by":{"client_id":"c1"}})"};
    }
    // Without "broker_exists":true the console's answer would count as a missing broker, despite
    // its status of 200.
    return {200, {}, R"({"name":")" + name + R"(","creatorId":"c1","broker_exists":true})"};
  }

  // The requests after the probe; the probe itself was sent once when the
  // service was probed for, never when the environment chose it.
  std::vector<RecordedRequest> Sent() const {
    // Goes through the recorded requests in order, counting probes and collecting the rest. The
    // count covers everything since the last ClearRequests(), so a test that runs the binary more
    // than once must clear before the next run: two probed runs together would give 2 probes where
    // 1 is expected.
    std::vector<RecordedRequest> sent;
    int probes = 0;
    for (auto& request : server_.Requests()) {
      if (request.path == "/info") {
        ++probes;
        EXPECT_TRUE(sent.empty()) << "probe after a broker request";
      } else {
        sent.push_back(request);
      }
    }
    // Checked even when no broker request is expected. A test that finds Sent() empty on a probed
    // setup therefore also establishes that the probe went out before the command stopped.
    EXPECT_EQ(probes, GetParam().choice == Choice::kProbed ? 1 : 0);
    return sent;
  }

  Binary bin_;
  FakeServer server_;
};

// Runs each TEST_P four times, once per pairing of service and choice. With the empty prefix, the
// names read like Broker.DeleteAsksUnlessForced/BSSForced.
INSTANTIATE_TEST_SUITE_P(, Broker,
                         testing::Values(Setup{Service::kBSS, Choice::kForced},
                                         Setup{Service::kBSS, Choice::kProbed},
                                         Setup{Service::kConsole, Choice::kForced},
                                         Setup{Service::kConsole, Choice::kProbed}),
                         SetupName);

// The broker table: two empty headers, the labels padded to the widest, and
// three blanks after every cell.
std::string Table(const std::string& name, const std::string& creator,
                  const std::string& organization) {
  // The width of 20 is that of "Service Broker Name:" and "Owning Organization:", the longest
  // labels; "Creator:" gets 12 blanks of padding. The label is taken by value because it is padded
  // in place.
  auto row = [](std::string label, const std::string& value) {
    label.resize(20, ' ');
    return label + "   " + value + "   \n";
  };
  // The 26 blanks are the header line: a 20-column label cell and an empty value cell, each
  // followed by three blanks (20 + 3 + 0 + 3).
  return std::string(26, ' ') + "\n" + row("Service Broker Name:", name) +
         row("Creator:", creator) + row("Owning Organization:", organization) + "\n";
}

// ---- service-broker ----

TEST_P(Broker, ShowPrintsTheModelOfEachService) {
  struct Case {
    std::string answer;
    std::string creator, organization;
  };
  std::vector<Case> cases;
  if (bss()) {
    // With a user name, the creator is shown as name and id, "u(7)". Without one, the client id
    // "c1" is shown even though a user id is present. Likewise an organization id without a name
    // is not enough and gives "Not defined".
    cases = {
        {R"({"name":"b","created_by":{"user_name":"u","user_id":"7","client_id":"c1"},)"
         R"("owningOrganization":"org","owningOrgId":"o-1"})",
         "u(7)", "org(o-1)"},
        {R"({"name":"b","created_by":{"user_id":"7","client_id":"c1"},"owningOrgId":"o-1"})", "c1",
         "Not defined"},
    };
  } else {
    // The console's "creatorId" is printed as received, so an empty one leaves an empty cell,
    // whereas a missing organization reads "Not defined". The first literal needs the delimiter x
    // because the text contains )" after the 7, which would end a plain raw string.
    cases = {
        {R"x({"name":"b","creatorId":"u(7)","owningOrg":"org","broker_exists":true})x", "u(7)",
         "org"},
        {R"({"name":"b","creatorId":"","broker_exists":true})", "", "Not defined"},
    };
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each pass runs the binary anew and, on a probed setup, probes again; the clear keeps the
    // count in Sent() at one.
    server_.ClearRequests();
    server_.Route("GET", FindPath("b"), {200, {}, c.answer});
    auto r = bin_.Run({"service-broker", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Getting the info of service broker 'b'...\nOK\n" +
                         Table("b", c.creator, c.organization));
    EXPECT_EQ(r.err, "");
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].Header("Authorization"), "bearer uaa-token");
  }
}

// The slash must become %2F or it would split the path into a further segment, and a literal
// percent sign must become %25. The name "a%sb" also shows that a name is printed as text and not
// interpreted as a format string.
TEST_P(Broker, ShowEscapesTheNameInThePathAndPrintsItAsItIs) {
  server_.Route("GET", FindPath("my%20broker%2F1"), Found("my broker/1"));
  server_.Route("GET", FindPath("a%25sb"), Found("a%sb"));
  auto r = bin_.Run({"service-broker", "my broker/1"});
  EXPECT_EQ(r.status, 0) << r.out;
  r = bin_.Run({"service-broker", "a%sb"});
  EXPECT_EQ(r.status, 0);
  // Neither form built by Found() has an organization, hence "Not defined" on both services.
  EXPECT_EQ(r.out, "Getting the info of service broker 'a%sb'...\nOK\n" +
                       Table("a%sb", "c1", "Not defined"));
}

TEST_P(Broker, ShowOfAMissingBrokerFails) {
  // BSS: a 404 is "not found" even with a JSON error body. The console: a
  // 404, an answer without broker_exists, and any failed request.
  std::vector<Reply> answers;
  if (bss()) {
    answers = {{404, {}, R"({"statusCode":404,"message":"no such broker"})"}};
  } else {
    // The three answers differ in kind, a missing page, a server error and a successful reply
    // without "broker_exists", yet all must end in the same message.
    answers = {{404, {}, ""},
               {500, {}, R"({"statusCode":500,"message":"boom"})"},
               {200, {}, R"({"name":"b","creatorId":"c1"})"}};
  }
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.body);
    server_.Route("GET", FindPath("b"), answer);
    auto r = bin_.Run({"service-broker", "b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Getting the info of service broker 'b'...\nFAILED\n"
              "Service broker 'b' was not found.\n\n");
  }
}

TEST_P(Broker, ShowOfAFailedLookup) {
  // BSS reports the error; the console reports every failed lookup as not
  // found.
  server_.Route("GET", FindPath("b"), {500, {}, R"({"statusCode":503,"message":"down"})"});
  auto r = bin_.Run({"service-broker", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Getting the info of service broker 'b'...\nFAILED\n" +
                       std::string(bss() ? "Error response from server.\nStatus code: 503\n"
                                           "Description: down.\n\n"
                                         : "Service broker 'b' was not found.\n\n"));
}

// ---- service-broker-create ----

TEST_P(Broker, CreateFromTextAndFromAFile) {
  server_.Route("POST", CreatePath(), kNoWarnings);
  // Blanks and line breaks around the JSON inside the file must not matter; the expected body
  // below has none of them.
  const std::string file = bin_.Home().Write("broker.json", " \n\t" + kValid + "\n").string();
  // Some editors start a UTF-8 file with a byte-order mark.
  const std::string marked = bin_.Home().Write("marked.json", "\xEF\xBB\xBF" + kValid).string();
  // The same description arrives in four ways: inline after leading blanks, as a path, as a path
  // with blanks around it, and as a file with a byte-order mark. Text is recognized by its opening
  // brace once the blanks are skipped; an argument such as "[1]" is taken for a file name (see
  // FileArguments).
  for (const std::string& argument : {"  \n " + kValid, file, "  " + file + " ", marked}) {
    SCOPED_TRACE(argument);
    server_.ClearRequests();
    auto r = bin_.Run({"service-broker-create", argument});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Creating service broker 'b'...\nOK\nService broker 'b' was created.\n\n");
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].query, "");
    EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
    // One body is expected for all four arguments: keys in sorted order, no surrounding whitespace
    // and no byte-order mark.
    EXPECT_EQ(sent[0].body, R"({"broker_url":"https://broker.example","name":"b",)"
                            R"("visibilities":[{"organization_name":"o"}]})");
  }
}

TEST_P(Broker, CreateForwardsTheDescriptionAsWritten) {
  server_.Route("POST", CreatePath(), kNoWarnings);
  struct Case {
    std::string text, body;
  };
  // Expected bodies have their top-level keys in byte order, where capitals precede small letters:
  // "Broker_URL", "NAME", "visibilities". Values must not pass through a double:
  // 12345678901234567890 would lose digits, 1e-400 would become zero and 1E+2 would change its
  // spelling.
  const Case cases[] = {
      // Keys match regardless of case and travel as written.
      {R"({"NAME":"b","Broker_URL":"u","visibilities":[{"ORGANIZATION_NAME":"o"}]})",
       R"({"Broker_URL":"u","NAME":"b","visibilities":[{"ORGANIZATION_NAME":"o"}]})"},
      // Numbers keep the digits the user wrote.
      {R"({"name":"b","broker_url":"u","visibilities":[{"organization_name":"o"}],)"
       R"("id":12345678901234567890,"ratio":0.1000000000000000055511151231257827})",
       R"({"broker_url":"u","id":12345678901234567890,"name":"b",)"
       R"("ratio":0.1000000000000000055511151231257827,"visibilities":[{"organization_name":"o"}]})"},
      // Unknown keys, nested values and "owningOrganization" pass untouched.
      {R"({"name":"b","broker_url":"u","ignoreVisibilities":true,"z":{"y":[1E+2,-0.0,1e-400]},)"
       R"("owningOrganization":"","auth_password":"p"})",
       R"({"auth_password":"p","broker_url":"u","ignoreVisibilities":true,"name":"b",)"
       R"("owningOrganization":"","z":{"y":[1E+2,-0.0,1e-400]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    server_.ClearRequests();
    // The flag does not touch the body; it becomes the query parameter noBSSProxy=true, on either
    // service.
    auto r = bin_.Run({"service-broker-create", c.text, "--no-billing"});
    EXPECT_EQ(r.status, 0) << r.out;
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "noBSSProxy=true");
    EXPECT_EQ(sent[0].body, c.body);
  }
}

TEST_P(Broker, CreateAnsweredWithAnEmptyBodyFails) {
  // A 201 is a success status, yet create needs a body to read the warnings from and fails without
  // one. Delete differs: it accepts an empty 204. The error names the method and the full address,
  // hence the server's URL in the expected text.
  server_.Route("POST", CreatePath(), {201, {}, ""});
  auto r = bin_.Run({"service-broker-create", kValid});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Creating service broker 'b'...\nFAILED\nPost \"" + server_.URL() +
                       CreatePath() + "\": empty response body\n\n");
}

TEST_P(Broker, WarningsArePrintedOnePerLineAsReceived) {
  // The second warning contains "% o", which a printf-style function would read as a conversion.
  // It must come out unchanged.
  const Reply warned{200, {}, R"({"warnings":["plan p1 is free","100% of plans disabled"]})"};
  server_.Route("POST", CreatePath(), warned);
  server_.Route("PUT", UpdatePath("a%25sb"), warned);
  auto r = bin_.Run({"service-broker-create", kValid});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Creating service broker 'b'...\nOK\n"
            "\nService broker 'b' was created with the following warnings:\n"
            "plan p1 is free\n100% of plans disabled\n\n");

  // The description repeats the name "a%sb", so no rename is involved, and
  // "ignoreVisibilities":true stands in for the list of visibilities that would otherwise be
  // required.
  r = bin_.Run({"service-broker-update", "a%sb",
                R"({"name":"a%sb","broker_url":"u","ignoreVisibilities":true})"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "Updating service broker 'a%sb'...\nOK\n"
            "\nService broker 'a%sb' was updated with the following warnings:\n"
            "plan p1 is free\n100% of plans disabled\n\n");
}

// ---- service-broker-update ----

TEST_P(Broker, UpdateRenamesOnlyWhenAllowed) {
  server_.Route("PUT", UpdatePath("a"), kNoWarnings);
  // The name "b" differs from the argument "a", which makes this a rename. The odd "originalName"
  // is there to show which service's request keeps the user's value and which has it replaced.
  const std::string renamed =
      R"({"name":"b","broker_url":"u","ignoreVisibilities":true,"originalName":"zzz"})";
  auto r = bin_.Run({"service-broker-update", "a", renamed});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "FAILED\nCannot rename the service broker. Please check the 'name' property or "
            "specify --allow-rename flag.\n\n");
  // The refusal comes before any broker request. On probed setups Sent() still demands the probe,
  // so the service is chosen before the description is compared with the argument.
  EXPECT_TRUE(Sent().empty());

  // The names compare exactly.
  server_.ClearRequests();
  // kValid names the broker "b", so the argument "B" counts as a rename. Ignoring letter case
  // applies to the keys of a description, not to broker names.
  r = bin_.Run({"service-broker-update", "B", kValid});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Sent().empty());

  server_.ClearRequests();
  r = bin_.Run({"service-broker-update", "a", renamed, "--allow-rename"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The messages use the current name from the command line, not the new name from the
  // description.
  EXPECT_EQ(r.out, "Updating service broker 'a'...\nOK\nService broker 'a' was updated.\n\n");
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  // A rename is addressed to the current name as well; on BSS a path ending in the new name would
  // not match.
  EXPECT_EQ(sent[0].path, UpdatePath("a"));
  EXPECT_EQ(sent[0].query, "allowRename=true");
  // The console finds the broker by "originalName": the current name.
  EXPECT_EQ(sent[0].body,
            bss()
                ? R"({"broker_url":"u","ignoreVisibilities":true,"name":"b","originalName":"zzz"})"
                : R"({"broker_url":"u","ignoreVisibilities":true,"name":"b","originalName":"a"})");
}

TEST_P(Broker, UpdateQueryParameters) {
  server_.Route("PUT", UpdatePath("b"), kNoWarnings);
  struct Case {
    std::vector<std::string> flags;
    std::string query;
  };
  // The parameters appear in alphabetical order whatever the order of the flags: the last case
  // gives --no-syndication first and still expects allowRename in front.
  const Case cases[] = {
      {{}, ""},
      {{"--no-syndication"}, "syndication=false"},
      {{"--no-syndication", "--allow-rename"}, "allowRename=true&syndication=false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    server_.ClearRequests();
    std::vector<std::string> args{"service-broker-update", "b", kValid};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = bin_.Run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, c.query);
  }
}

// ---- service-broker-delete ----

TEST_P(Broker, DeleteAsksUnlessForced) {
  // A 204 without a body is a complete success for delete, unlike the empty reply to create.
  server_.Route(DeleteMethod(), DeletePath("b"), {204, {}, ""});
  const std::string question = "Are you sure you want to delete the service broker 'b'? (yes/no) ";
  const std::string deleted =
      "Deleting service broker 'b'...\nOK\nService broker 'b' was deleted.\n";

  // Declining is a normal outcome with status 0. The answer read from the input is echoed after ">
  // ", so it belongs to the expected output even though no terminal is involved.
  auto r = bin_.Run({"service-broker-delete", "b"}, "no\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, question + "> no\n");
  EXPECT_TRUE(Sent().empty());

  server_.ClearRequests();
  // No answer at all: the prompt's error, and nothing deleted.
  r = bin_.Run({"service-broker-delete", "b"}, "");
  EXPECT_EQ(r.status, 1);
  // The prompt leaves the cursor on its own line, so with no answer to echo, FAILED follows "> "
  // directly.
  EXPECT_EQ(r.out, question + "> FAILED\nCould not read from input: EOF\n\n");
  EXPECT_TRUE(Sent().empty());

  server_.ClearRequests();
  r = bin_.Run({"service-broker-delete", "b"}, "yes\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, question + "> yes\n" + deleted);
  EXPECT_EQ(Sent().size(), 1u);

  server_.ClearRequests();
  // The flag is given before the name here and after it in other tests; both positions must be
  // accepted. With -f the question is left out of the output altogether.
  r = bin_.Run({"service-broker-delete", "-f", "b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, deleted);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, DeleteMethod());
  EXPECT_EQ(sent[0].path, DeletePath("b"));
  EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
  // The body is sent to both services, although BSS already has the name in the path; the console
  // depends on it.
  EXPECT_EQ(sent[0].body, R"({"name":"b"})");
}

// A broker that is already gone leaves things as the user wanted, so the status is 0, but the
// output has neither OK nor "was deleted".
TEST_P(Broker, DeleteOfAMissingBrokerIsReportedNotFailed) {
  server_.Route(DeleteMethod(), DeletePath("b"), {404, {}, R"({"statusCode":404})"});
  auto r = bin_.Run({"service-broker-delete", "-f", "b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Deleting service broker 'b'...\nService broker 'b' was not found.\n");

  // Any status of this kind other than "not found" remains an error. This holds on the console
  // too, in contrast to the lookup, where a 500 is reported as a missing broker.
  server_.Route(DeleteMethod(), DeletePath("b"), {500, {}, R"({"statusCode":500,"message":"x"})"});
  r = bin_.Run({"service-broker-delete", "-f", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Deleting service broker 'b'...\nFAILED\n"
            "Error response from server.\nStatus code: 500\nDescription: x.\n\n");
}

// ---- checks before any broker request (the service does not matter) ----

class BrokerChecks : public testing::Test {
 protected:
  BrokerChecks() {
    LogIn(bin_, server_.URL());
    bin_.SetEnv("SERVICE_BROKER_ENDPOINT", "BSS");
  }
  Binary bin_;
  FakeServer server_;
};

TEST_F(BrokerChecks, DescriptionChecksInTheirOrder) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The cases with several mistakes fix the order: name, URL, password, visibilities, then the
  // organization in each visibility. A user name without a password is reported ahead of an empty
  // visibility list, while a password without a user name is no mistake. Lines and columns count
  // from 1: in the second line of the broken text the brace follows 15 characters, so it is at
  // column 16.
  const Case cases[] = {
      {R"({})", "Service broker's name is required."},
      {R"({"name":"","auth_username":"x"})", "Service broker's name is required."},
      {R"({"name":"b","auth_username":"x"})", "Service broker's URL is required."},
      // Keys differing only in letter case: the one written later counts.
      {R"({"NAME":"b","name":""})", "Service broker's name is required."},
      {R"({"name":"","NAME":"b"})", "Service broker's URL is required."},
      {R"({"name":"b","broker_url":"u","auth_username":"x","visibilities":[]})",
       "'auth_password' is required."},
      {R"({"name":"b","broker_url":"u","auth_password":"p"})",
       "Service broker's visibilities are required."},
      {R"({"name":"b","broker_url":"u","ignoreVisibilities":false,"visibilities":[]})",
       "Service broker's visibilities are required."},
      {R"({"name":"b","broker_url":"u","visibilities":null})",
       "Service broker's visibilities are required."},
      {R"({"name":"b","broker_url":"u","visibilities":[{"organization_name":"o"},{}]})",
       "Organization name in service broker's visibility is required."},
      {R"({"name":"b","broker_url":"u","ignoreVisibilities":"yes"})",
       "Invalid service broker JSON: cannot unmarshal string into field ignoreVisibilities of "
       "type bool"},
      {R"({"name":"b","broker_url":"u","visibilities":[{"organization_name":7}]})",
       "Invalid service broker JSON: cannot unmarshal number into field "
       "visibilities.organization_name of type string"},
      {"{\"name\":\"b\",\n \"broker_url\": }",
       "Invalid service broker JSON: invalid character '}' looking for beginning of value at "
       "line 2, column 16"},
      {R"({"name":"b"} {)",
       "Invalid service broker JSON: invalid character '{' after top-level value at line 1, "
       "column 14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = bin_.Run({"service-broker-create", c.text});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "FAILED\n" + c.message + "\n\n");
    // Update must give the same message as create. For the cases with a missing or empty name this
    // also shows that the checks precede the rename comparison, since such a name differs from the
    // argument "b".
    r = bin_.Run({"service-broker-update", "b", c.text});
    EXPECT_EQ(r.out, "FAILED\n" + c.message + "\n\n");
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(BrokerChecks, FileArguments) {
  const auto dir = bin_.Home().Path();
  // A mistake in a file is found by its line and column.
  bin_.Home().Write("bad.json", "{\n  \"name\": \"b\",\n  \"broker_url\": \"u\"\n  \"x\": 1\n}\n");
  struct Case {
    std::string argument;
    std::string message;
  };
  // Blanks around a path are removed before it is used, as the message for no-such.json shows.
  // "[1]" is valid JSON but does not start with a brace, so it is looked up as a file. A directory
  // exists and fails when it is read, with a different message.
  const Case cases[] = {
      {(dir / "bad.json").string(),
       "Invalid service broker JSON: invalid character '\"' after object key:value pair at "
       "line 4, column 3"},
      {" no-such.json ", "File 'no-such.json' does not exist."},
      {"[1]", "File '[1]' does not exist."},
      {dir.string(), "read " + dir.string() + ": is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    auto r = bin_.Run({"service-broker-create", c.argument});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "FAILED\n" + c.message + "\n\n");
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// A description is sent as the user wrote it or not at all: bytes that are
// not UTF-8 are refused, not turned into other characters; a file that is
// too large is not read, an endless device is read no further than the
// limit, and a named pipe without a writer reads as empty (nothing waits).
TEST_F(BrokerChecks, DescriptionsThatCannotBeSentAsWritten) {
  const auto dir = bin_.Home().Path();
  const std::string latin1 =
      bin_.Home()
          .Write("latin1.json", "{\n  \"name\": \"caf\xE9\",\n  \"broker_url\": \"u\"\n}")
          .string();
  const std::string large = (dir / "large.json").string();
  bin_.Home().Write("large.json", kValid);
  // Extends the file with zero bytes to 16,777,217 bytes, one over the limit. The file must exist
  // before it can be resized, hence the small write first.
  std::filesystem::resize_file(large, (16 << 20) + 1);
  const std::string fifo = (dir / "fifo.json").string();
  // An ordinary open for reading blocks on a named pipe until a writer appears. No writer ever
  // comes here, so a command that waited for one would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string argument;
    std::string message;
  };
  // The position given is that of the offending byte. \xC3 announces a two-byte character, but "("
  // cannot continue it, so the error points at \xC3 in column 6 and not at the parenthesis after
  // it.
  const Case cases[] = {
      {"{\"name\":\"b\xFF\"}",
       "Invalid service broker JSON: invalid UTF-8 byte '\\xff' at line 1, column 11"},
      {R"({"name":"b","broker_url":"u",)"
       "\n"
       "\"x\":\"\xC3(\"}",
       "Invalid service broker JSON: invalid UTF-8 byte '\\xc3' at line 2, column 6"},
      {latin1, "Invalid service broker JSON: invalid UTF-8 byte '\\xe9' at line 2, column 15"},
      {large, "File '" + large + "' is larger than 16 MiB."},
      {"/dev/zero", "File '/dev/zero' is larger than 16 MiB."},
      {fifo, "Invalid service broker JSON: unexpected end of JSON input at line 1, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    auto r = bin_.Run({"service-broker-create", c.argument});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "FAILED\n" + c.message + "\n\n");
    EXPECT_EQ(r.err, "");
  }
  // A file of just 16 MiB is read: its checks speak.
  std::filesystem::resize_file(large, 16 << 20);
  auto r = bin_.Run({"service-broker-create", large});
  // The file is kValid followed by zero bytes, which is not valid JSON. Comparing the start of the
  // output is enough to show that the size was accepted and the content was parsed.
  EXPECT_EQ(r.out.rfind("FAILED\nInvalid service broker JSON: ", 0), 0u) << r.out;
  EXPECT_TRUE(server_.Requests().empty());
}

// Where a byte that is not UTF-8 stands is told in the user's language; the
// checks' own prefix reads the same in every language.
TEST_F(BrokerChecks, AnInvalidByteIsToldInTheUsersLanguage) {
  // Logs in again over the fixture's login, this time with a German locale. The variable that
  // selects BSS was set by the fixture and still applies.
  LogIn(bin_, server_.URL(), {.locale = "de_DE"});
  auto r = bin_.Run({"service-broker-create", "{\"name\":\"b\xFF\"}"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "FEHLGESCHLAGEN\nInvalid service broker JSON: ungültiges UTF-8-Byte '\\xff' in Zeile "
            "1, Spalte 11\n\n");
  EXPECT_TRUE(server_.Requests().empty());
}

// Descriptions kept off the disk: process substitution and a pipe into
// /dev/stdin are read like files, up to 16 MiB; one byte more is refused.
TEST_F(BrokerChecks, DescriptionsFromPipes) {
  server_.Route("POST", kBSSBrokers, kNoWarnings);
  const std::string file = bin_.Home().Write("broker.json", kValid).string();
  // The shell gets the same environment as bin_.Run(), so the binary finds its login. PATH is
  // needed for cat, and passing the two paths as variables avoids quoting them inside the script.
  auto env = bin_.Env();
  env["PATH"] = "/usr/bin:/bin";
  env["BROKER_FILE"] = file;
  env["OFFERWRIGHT"] = OFFERWRIGHT_BIN;
  // Process substitution is a feature of bash, so plain sh would not do. The command receives a
  // path to a pipe, which has no size to look up in advance and cannot be rewound.
  auto substituted = testsupport::RunProcess(
      "/bin/bash", {"-c", R"("$OFFERWRIGHT" service-broker-create <(cat "$BROKER_FILE"))"},
      {.env = env, .input = ""});
  EXPECT_EQ(substituted.status, 0) << substituted.out << substituted.err;
  EXPECT_EQ(substituted.out,
            "Creating service broker 'b'...\nOK\nService broker 'b' was created.\n\n");

  auto piped = bin_.Run({"service-broker-create", "/dev/stdin"}, kValid);
  EXPECT_EQ(piped.status, 0) << piped.out;
  // Just 16 MiB is read whole; one byte more is refused.
  std::string padded = kValid + std::string((16 << 20) - kValid.size(), ' ');
  auto largest = bin_.Run({"service-broker-create", "/dev/stdin"}, padded);
  EXPECT_EQ(largest.status, 0) << largest.out;
  auto over = bin_.Run({"service-broker-create", "/dev/stdin"}, padded + " ");
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.out, "FAILED\nFile '/dev/stdin' is larger than 16 MiB.\n\n");

  auto requests = server_.Requests();
  // Four runs but three requests: the oversized one was stopped before sending. The bodies are
  // identical because the padding is not part of what is sent.
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.body, R"({"broker_url":"https://broker.example","name":"b",)"
                            R"("visibilities":[{"organization_name":"o"}]})");
  }
}

TEST_F(BrokerChecks, ArgumentsAndLoginComeFirst) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Wrong usage has its own status, 2, while other failures give 1. The update with an empty name
  // carries --allow-rename so that the difference between "" and "n" cannot be the reason for
  // refusing it.
  const Case cases[] = {
      {{"service-broker"}, 2},
      {{"service-broker", "a", "b"}, 2},
      {{"service-broker-create"}, 2},
      {{"service-broker-update", "a"}, 2},
      {{"service-broker-delete", "a", "b", "-f"}, 2},
      // An empty name names no broker; in a path it would address the list.
      {{"service-broker", ""}, 2},
      {{"service-broker-update", "", R"({"name":"n"})", "--allow-rename"}, 2},
      {{"service-broker-delete", "", "-f"}, 2},
  };
  for (const auto& c : cases) {
    auto r = bin_.Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    // Compares the beginning of the output, up to the dash after the command's name; the rest of
    // the help text is left open. rfind with position 0 matches at the start or not at all.
    EXPECT_EQ(r.out.rfind("FAILED\nIncorrect Usage.\n\nNAME:\n   " + c.args[0] + " - ", 0), 0u)
        << r.out;
  }
  // Not logged in: the login hint, before the description is even read.
  bin_.WriteCFConfig(R"({"ConfigVersion":3,"Target":")" + server_.URL() +
                     R"(","APIVersion":"2.0"})");
  // The arguments for create and update are faulty themselves, a missing file and broken JSON, so
  // the login hint in their place shows which check runs first. Delete is run without -f, and the
  // exact output shows that no question was asked either.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"service-broker", "b"},
        std::vector<std::string>{"service-broker-create", "no-such-file"},
        std::vector<std::string>{"service-broker-update", "b", "{"},
        std::vector<std::string>{"service-broker-delete", "b"}}) {
    auto r = bin_.Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "FAILED\nNot logged in. Use 'cv login' to log in.\n\n");
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// The broker has no creator and no organization. The column is 23 wide, so the header line is 23 +
// 3 + 0 + 3 = 29 blanks. The umlaut takes two bytes in UTF-8; padding by bytes would make the
// column 24 wide and shift the values.
TEST(BrokerTable, NotDefinedReadsTheSameInEveryLanguage) {
  FakeServer server;
  Binary bin;
  LoginOptions options;
  options.locale = "de_DE";
  LogIn(bin, server.URL(), options);
  bin.SetEnv("SERVICE_BROKER_ENDPOINT", "BSS");
  server.Route("GET", kBSSBrokers + "/b", {200, {}, R"({"name":"b"})"});
  auto r = bin.Run({"service-broker", "b"});
  EXPECT_EQ(r.status, 0);
  // Labels in German ("Eigentümerorganisation:" is 23 columns wide).
  EXPECT_EQ(r.out, "Informationen zum Service-Broker 'b' werden abgerufen...\nOK\n" +
                       std::string(29, ' ') +
                       "\n"
                       "Service-Broker-Name:      b   \n"
                       "Ersteller:                   \n"
                       "Eigentümerorganisation:   Not defined   \n\n");
}

TEST_F(BrokerChecks, TraceMasksTheWholePassword) {
  server_.Route("POST", kBSSBrokers, kNoWarnings);
  bin_.SetEnv("CIRROVA_TRACE", "true");
  // The JSON password contains a comma, an escaped quote and an escaped backslash. Masking that
  // stopped at the first comma or quote would leave the rest of it in the trace.
  const std::string text =
      R"({"name":"b","broker_url":"u","ignoreVisibilities":true,"auth_username":"user",)"
      R"("auth_password":"s3cr,e\"t\\x9"})";
  auto r = bin_.Run({"service-broker-create", text});
  EXPECT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(server_.Requests().size(), 1u);
  // The mask applies to the trace alone; the server must receive the password exactly as written,
  // escapes included.
  EXPECT_NE(server_.Requests()[0].body.find(R"("auth_password":"s3cr,e\"t\\x9")"),
            std::string::npos);
  // The trace goes to standard error. The field after the password must stay readable, which shows
  // that the mask ends where the value ends.
  EXPECT_NE(r.err.find(R"("auth_password":"[PRIVATE DATA HIDDEN]","auth_username":"user")"),
            std::string::npos)
      << r.err;
  // One piece from each stretch of the password: before the comma, around the escaped quote, and
  // after the backslash. None of them may remain anywhere in the trace.
  for (const char* piece : {"s3cr", "e\\\"t", "x9"}) {
    EXPECT_EQ(r.err.find(piece), std::string::npos) << piece;
  }
}

// ---- the choice of service ----

// A loopback port that accepts connections and closes them at once, as a
// server that is down would, counting them.
class ClosingListener {
 public:
  // Binds to port 0, left by the zeroed address, so the system picks a free port and getsockname
  // reports it. The socket is listening before the thread starts, so a connection made right after
  // construction waits in the queue instead of being refused.
  ClosingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int connection = ::accept(fd_, nullptr, nullptr);
        // A failing accept ends the thread, which is how the destructor's join comes to return
        // once the socket has been shut down.
        if (connection < 0) return;
        // Counted before the close, so that a client which has seen its connection end is already
        // included in Accepted().
        ++accepted_;
        ::close(connection);
      }
    });
  }
  ~ClosingListener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // Written by the accepting thread while the test reads it, hence atomic.
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Counts by path alone, whatever the method; each comparison adds 0 or 1.
int CountPath(const FakeServer& server, const std::string& path) {
  int n = 0;
  for (const auto& request : server.Requests()) n += request.path == path;
  return n;
}

TEST(BrokerChoice, ProbeDecidesUnlessTheEnvironmentSaysExactly) {
  // A null `variable` stands for one that is not set. `info` holds the probe's answers in order,
  // `bss` the service expected to be chosen, and `probes` how many attempts should arrive.
  struct Case {
    const char* variable;
    std::vector<Reply> info;
    bool bss;
    int probes;
  };
  const Reply yes{200, {}, R"({"supports":{"service_broker_cli":true}})"};
  // "bss" and "ace" do not match exactly, so the probe decides; with "ace" that even leads to BSS.
  // A well-formed answer without support is final, although the next one would say yes. After two
  // failures the console is chosen, and the third answer, also a yes, is not asked for.
  const Case cases[] = {
      {nullptr, {yes}, true, 1},
      {"bss", {yes}, true, 1},
      {"ace", {yes}, true, 1},
      {"", {yes}, true, 1},
      {"BSS", {{500, {}, ""}}, true, 0},
      {"ACE", {yes}, false, 0},
      {nullptr, {{200, {}, R"({"supports":{}})"}}, false, 1},
      {nullptr, {{200, {}, "{}"}}, false, 1},
      {nullptr, {{200, {}, R"({"supports":{"service_broker_cli":false}})"}, yes}, false, 1},
      // A failed attempt is tried once more; the second answer decides.
      {nullptr, {{503, {}, "busy"}, yes}, true, 2},
      {nullptr, {{200, {}, "not json"}, yes}, true, 2},
      {nullptr, {{200, {}, ""}, yes}, true, 2},
      {nullptr, {{503, {}, "busy"}, {503, {}, "busy"}, yes}, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " " + c.info[0].body);
    FakeServer server;
    Binary bin;
    LogIn(bin, server.URL());
    bin.SetEnv("SERVICE_BROKER_ENDPOINT", c.variable);
    server.Sequence("GET", "/info", c.info);
    // Broker x exists on both services, so the command succeeds whichever is chosen and prints the
    // same table. The request counts below are what tells the two apart.
    server.Route("GET", kBSSBrokers + "/x", {200, {}, R"({"name":"x"})"});
    server.Route("GET", "/rest/services/getServiceBrokerInfo/x",
                 {200, {}, R"({"name":"x","broker_exists":true})"});
    auto r = bin.Run({"service-broker", "x"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "Getting the info of service broker 'x'...\nOK\n" + Table("x", "", "Not defined"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(CountPath(server, "/info"), c.probes);
    EXPECT_EQ(CountPath(server, kBSSBrokers + "/x"), c.bss ? 1 : 0);
    EXPECT_EQ(CountPath(server, "/rest/services/getServiceBrokerInfo/x"), c.bss ? 0 : 1);
  }
}

TEST(BrokerChoice, UnreachableBSSSelectsTheConsoleAfterTwoAttempts) {
  ClosingListener down;
  FakeServer console;
  Binary bin;
  LogIn(bin, console.URL());
  // Set after LogIn so that BSS alone points at the closing listener while the console stays
  // reachable. SERVICE_BROKER_ENDPOINT is not set here, so the choice is left to the probe.
  bin.SetEnv("BSS_CATALOG_API_ENDPOINT", down.URL().c_str());
  console.Route("GET", "/rest/services/getServiceBrokerInfo/x",
                {200, {}, R"({"name":"x","creatorId":"c","broker_exists":true})"});
  auto r = bin.Run({"service-broker", "x"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "Getting the info of service broker 'x'...\nOK\n" + Table("x", "c", "Not defined"));
  EXPECT_EQ(r.err, "");
  // Each attempt opens its own connection, so two accepted connections mean two attempts. The
  // console then receives the lookup and nothing else.
  EXPECT_EQ(down.Accepted(), 2);
  EXPECT_EQ(console.Requests().size(), 1u);
}

TEST(BrokerChoice, UserNotLoggedInSeesAtMostTwoProbesThenTheLoginHint) {
  FakeServer server;
  Binary bin;
  server.Route("GET", "/info", {401, {}, R"({"statusCode":401,"message":"no token"})"});
  // A target without any token: the user has chosen an API but is not logged in. LogIn is skipped,
  // so the addresses of both services are supplied through the environment.
  bin.WriteCFConfig(R"({"ConfigVersion":3,"Target":")" + server.URL() + R"(","APIVersion":"2.0"})");
  bin.SetEnv("BSS_CATALOG_API_ENDPOINT", server.URL().c_str());
  bin.SetEnv("CONSOLE_API_ENDPOINT", server.URL().c_str());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"service-broker", "b"},
        std::vector<std::string>{"service-broker-delete", "-f", "b"}}) {
    server.ClearRequests();
    auto r = bin.Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "FAILED\nNot logged in. Use 'cv login' to log in.\n\n");
    EXPECT_EQ(r.err, "");
    auto requests = server.Requests();
    // One or two probes are both acceptable; the test does not fix whether a 401 is tried again.
    // What matters is that nothing but /info is requested and that the probe's error does not
    // reach the output.
    EXPECT_GE(requests.size(), 1u);
    EXPECT_LE(requests.size(), 2u);
    for (const auto& request : requests) EXPECT_EQ(request.path, "/info");
  }
}

TEST(BrokerChoice, ProbeAndLookupShareOneTLSConnection) {
  auto server = FakeServer::Https();
  Binary bin;
  LoginOptions options;
  options.ssl_disabled = true;  // the server's certificate is self-signed
  LogIn(bin, server->URL(), options);
  server->Route("GET", "/info", {200, {}, R"({"supports":{"service_broker_cli":true}})"});
  server->Route("GET", kBSSBrokers + "/b", {200, {}, R"({"name":"b"})"});
  auto r = bin.Run({"service-broker", "b"});
  EXPECT_EQ(r.status, 0) << r.out;
  auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/info");
  EXPECT_EQ(requests[1].path, kBSSBrokers + "/b");
  // One connection, so one handshake.
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
}

}  // namespace
}  // namespace e2e
