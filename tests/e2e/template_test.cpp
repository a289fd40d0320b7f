// The template registry commands against a loopback console: the registry
// listed, a template registered and deregistered; exact output, exit status
// and requests sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

// Both the successful and the failed listing are expected to begin with this line, so the tests
// prepend it to whatever outcome they check.
const std::string kListing = "Listing Cirrova template registry...\n";

// The body is taken by value and moved into the reply. Status defaults to 200, so error replies
// have to pass theirs.
Reply json(std::string body, int status = 200) {
  return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

// Member order matters: the server is constructed before the binary, and the constructor body runs
// after both, so the URL exists by the time LogIn needs it. Destruction runs in reverse, with the
// server going last.
struct Console {
  FakeServer server;
  Binary bin;
  Console() { LogIn(bin, server.URL()); }
};

TEST(TemplateRegistry, EmptyRegistry) {
  // An empty object and a JSON null must read the same to the user. A new Console per body keeps
  // the request count at one for each.
  for (const char* body : {"{}", "null"}) {
    SCOPED_TRACE(body);
    Console c;
    c.server.Route("GET", "/rest/templates/registry", json(body));
    // The surplus argument must neither cause a usage error nor alter the request.
    auto r = c.bin.Run({"template-registry", "ignored"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kListing + "Template registry was empty.\n");
    ASSERT_EQ(c.server.Requests().size(), 1u);
    EXPECT_EQ(c.server.Requests()[0].method, "GET");
  }
}

TEST(TemplateRegistry, EntriesInATable) {
  Console c;
  // The reply puts web-app before db while the expected table has db first, so the rows must be
  // ordered by ID, not by arrival.
  c.server.Route(
      "GET", "/rest/templates/registry",
      json(R"({"web-app":"https://t.example/web%20app.json","db":"https://t.example/db"})"));
  auto r = c.bin.Run({"template-registry"});
  EXPECT_EQ(r.status, 0);
  // The ID column is as wide as its longest cell plus three spaces: web-app has 7 characters, so
  // ID and db are padded to 10. The last column gets the three spaces but no padding to the
  // longest URL. The %20 is printed undecoded.
  EXPECT_EQ(r.out, kListing +
                       "\n"
                       "ID        URL   \n"
                       "db        https://t.example/db   \n"
                       "web-app   https://t.example/web%20app.json   \n"
                       "\n");
}

TEST(TemplateRegistry, Failures) {
  struct Case {
    const char* name;
    Reply reply;
    std::string failure;
  };
  // The first two replies have status 200, so the failure must come from the shape of the body. In
  // the first, entry a is valid, yet no table is expected: one bad value fails the whole listing.
  const Case cases[] = {
      {"value not a string", json(R"({"a":"u","b":7})"),
       "cannot unmarshal number into field b of type string"},
      {"not an object", json(R"(["a"])"), "cannot unmarshal array into value of type object"},
      {"server error", json(R"({"statusCode":403,"message":"admins only"})", 403),
       "Error response from server.\nStatus code: 403\nDescription: admins only."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Console c;
    c.server.Route("GET", "/rest/templates/registry", k.reply);
    auto r = c.bin.Run({"template-registry"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kListing + "FAILED\n" + k.failure + "\n\n");
  }
}

TEST(TemplateRegister, SendsTheURLUnchanged) {
  Console c;
  // The ID becomes a path segment, so its space is sent as %20. The template URL travels in the
  // JSON body instead, where its space and its %41 must stay as typed.
  c.server.Route("PUT", "/rest/templates/my%20tpl", {200, {}, ""});
  auto r = c.bin.Run({"template-register", "my tpl", "https://t.example/a b?x=%41"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Registering template 'my tpl'...\nOK\nTemplate 'my tpl' was registered.\n");
  auto requests = c.server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/rest/templates/my%20tpl");
  EXPECT_EQ(requests[0].body, R"({"templateMetadataUrl":"https://t.example/a b?x=%41"})");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
}

TEST(TemplateRegister, NotFoundIsAServerError) {
  Console c;
  // The body is plain text rather than JSON, and is expected whole as the description.
  c.server.Route("PUT", "/rest/templates/t1", {404, {}, "no such registry"});
  auto r = c.bin.Run({"template-register", "t1", "u"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Registering template 't1'...\nFAILED\nError response from server.\nStatus code: "
            "404\nDescription: no such registry.\n\n");
}

TEST(TemplateRegister, WrongArgumentsAreUsageErrors) {
  Console c;
  // One Console serves all the argument lists, so the check after the loop covers every one of
  // them: no usage error may reach the server.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"template-register", "id"},
        std::vector<std::string>{"template-register", "id", "url", "more"},
        std::vector<std::string>{"template-register", "", "url"},
        std::vector<std::string>{"template-deregister"},
        std::vector<std::string>{"template-deregister", "a", "b"}}) {
    SCOPED_TRACE(args.size());
    auto r = c.bin.Run(args);
    EXPECT_EQ(r.status, 2);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the help text is left unchecked.
    EXPECT_EQ(r.out.rfind("FAILED\nIncorrect Usage.\n\nNAME:\n   " + args[0] + " - ", 0), 0u)
        << r.out;
  }
  EXPECT_TRUE(c.server.Requests().empty());
}

TEST(TemplateDeregister, UsageNamesTheRegistryCommandInColour) {
  // No login and no server are set up here, as help has to work without either.
  Binary bin;
  bin.SetEnv("CIRROVA_COLOR", "true");
  auto r = bin.Run({"help", "template-deregister"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "NAME:\n   template-deregister - Deregister an existing template from the Cirrova "
            "template registry (admin only). Deprecated. Please refer to resource catalog commands "
            "for replacement.\n\n"
            "USAGE:\n   cirrova catalog template-deregister TEMPLATE_ID [-f]\n\n"
            "TEMPLATE_ID is required. Use '\x1b[1;33mcirrova catalog template-registry\x1b[0m' to "
            "view all of the template IDs.\n\n"
            "OPTIONS:\n   -f  Force deregistration without confirmation\n\n");
}

// The question ends without a newline, so the expected outputs continue on the same line with the
// answer. The ID is fixed in both strings, so cases using them must deregister 't 1'.
const std::string kQuestion = "Are you sure you want to deregister the template 't 1'? (yes/no) > ";
const std::string kDeregistering = "Deregistering template 't 1'...\n";

TEST(TemplateDeregister, ForcedConfirmedDeclined) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    size_t requests;
  };
  // The forced case gets empty input and must not show the question. Declining counts as a normal
  // end: status 0, no progress line and no request.
  const Case cases[] = {
      {{"template-deregister", "-f", "t 1"}, "", kDeregistering + "OK\n", 1},
      {{"template-deregister", "t 1"}, "yes\n", kQuestion + "yes\n" + kDeregistering + "OK\n", 1},
      {{"template-deregister", "t 1"}, "no\n", kQuestion + "no\n", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.input);
    Console c;
    // The route is set up for the declined case too, so its count of zero shows that the command
    // sent nothing.
    c.server.Route("DELETE", "/rest/templates/t%201", {204, {}, ""});
    auto r = c.bin.Run(k.args, k.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, k.out);
    auto requests = c.server.Requests();
    ASSERT_EQ(requests.size(), k.requests);
    for (const auto& request : requests) {
      EXPECT_EQ(request.method + " " + request.target, "DELETE /rest/templates/t%201");
    }
  }
}

TEST(TemplateDeregister, NotFoundIsAnOrdinaryLineWithoutColour) {
  Console c;
  c.bin.SetEnv("CIRROVA_COLOR", "true");
  c.server.Route("DELETE", "/rest/templates/t%201", {404, {}, "not here"});
  // Only the ID in the progress line is coloured. The not-found line follows with neither OK nor
  // FAILED, and the server's own text is not shown.
  auto r = c.bin.Run({"template-deregister", "-f", "t 1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Deregistering template '\x1b[1;36mt 1\x1b[0m'...\nTemplate 't 1' not found\n");
}

TEST(TemplateDeregister, OtherErrorsFail) {
  Console c;
  // Unlike a 404, which ends with status 0, a 409 must fail and pass on the message from the JSON
  // body.
  c.server.Route("DELETE", "/rest/templates/t%201",
                 json(R"({"statusCode":409,"message":"in use"})", 409));
  auto r = c.bin.Run({"template-deregister", "-f", "t 1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kDeregistering +
                       "FAILED\nError response from server.\nStatus code: 409\nDescription: in "
                       "use.\n\n");
}

}  // namespace
}  // namespace e2e
