// The commands as the dispatcher runs them, over fakes of their API
// operations: for each command family, its usage errors, its failures and
// its outputs, and what it asked of the operations. The operations
// themselves are tested against a loopback server beside their code, and
// the whole executable end to end in tests/e2e.
#include "plugin/commands/dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/api/resource_catalog.h"
#include "plugin/api/seam.h"
#include "plugin/api/service_brokers.h"
#include "plugin/api/service_offerings.h"
#include "plugin/api/templates.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"
#include "sdk/configuration/core_config.h"
#include "sdk/json/value.h"
#include "sdk/terminal/colors.h"
#include "sdk/terminal/input.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

namespace plugin::commands {
namespace {

namespace rc = api::resource_catalog;
using testsupport::Reply;

// What the fakes were asked, in order, one line per call.
class Calls {
 public:
  // Takes the lock because one log serves several fakes at once: FakeCatalog::Worker hands out
  // further catalogs that write here, and the metadata verification may call them from more than
  // one thread.
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Hands over the log and leaves an empty one in the same locked step. A comparison therefore
  // covers just the calls made since the previous Take, and a run whose calls are not taken shows
  // up in the next comparison.
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

std::string yesNo(bool value) { return value ? "true" : "false"; }

// The fakes answer by name: "missing" is not found, "boom" fails otherwise,
// any other name succeeds.
sdk::Result<> byName(const std::string& name, const std::string& not_found) {
  // The two failures differ in type, not just in text. The delete and deregister commands end with
  // status 0 on this not-found error and print its text, while the plain error for "boom" ends
  // them with status 1.
  if (name == "missing") return sdk::Fail(errors::NewModelNotFoundError(not_found));
  if (name == "boom") return sdk::Fail("the platform failed");
  return {};
}

// Stands in for the broker operations. Each call is first written to the shared log, then answered
// by the name it was given, so a failing call is logged as well and a case can tell "asked and
// refused" from "not asked".
class FakeBrokers final : public api::ServiceBrokers {
 public:
  explicit FakeBrokers(Calls& calls) : calls_(calls) {}

  sdk::Result<std::vector<std::string>> Create(const sdk::json::Object& description,
                                               bool no_billing) override {
    // The description is logged as compact JSON text, so a case pins exactly what the command
    // passed on, down to the digits of a number: 1.50 in the input file has to arrive as 1.50, not
    // 1.5.
    std::string text = *sdk::json::Encode(sdk::json::Value(description), false);
    calls_.Add("Create " + text + " no_billing=" + yesNo(no_billing));
    // Create has no name argument, so the name inside the description picks the answer: "warned"
    // succeeds with two warnings, "boom" fails, and another name succeeds without warnings.
    return warnings(description);
  }
  sdk::Result<> DeleteByName(const std::string& name) override {
    calls_.Add("DeleteByName " + name);
    return byName(name, notFound(name));
  }
  sdk::Result<models::ServiceBroker> FindByName(const std::string& name) override {
    calls_.Add("FindByName " + name);
    // Failures are settled before any broker is built, so the two brokers below are answers to
    // names other than "missing" and "boom".
    if (auto r = byName(name, notFound(name)); !r) return sdk::Fail(r.error());
    // "kept-by-bss" comes with what BSS tells of its creator and owner.
    if (name == "kept-by-bss") {
      // Creator and Organization hold the joined forms u(7) and o(9), while Answered keeps names
      // and ids apart. The JSON run expects creator "u" and creator_user_id "7", so output taken
      // from the joined fields would fail the test.
      return models::ServiceBroker{.Name = name,
                                   .Creator = "u(7)",
                                   .Organization = "o(9)",
                                   .Answered = {.Name = name,
                                                .Creator = "u",
                                                .CreatorUserID = "7",
                                                .CreatorClientID = "cf",
                                                .Organization = "o",
                                                .OrganizationID = "9"}};
    }
    // A broker about which little is known. The empty Organization is what the table prints as
    // "Not defined", and the nullopt fields of Answered are what the JSON output writes as null.
    return models::ServiceBroker{.Name = name,
                                 .Creator = "c1",
                                 .Organization = "",
                                 .Answered = {.Name = name,
                                              .Creator = "c1",
                                              .CreatorUserID = std::nullopt,
                                              .CreatorClientID = std::nullopt,
                                              .Organization = std::nullopt,
                                              .OrganizationID = std::nullopt}};
  }
  sdk::Result<std::vector<std::string>> Update(const std::string& name,
                                               const sdk::json::Object& description,
                                               bool no_syndication, bool allow_rename) override {
    std::string text = *sdk::json::Encode(sdk::json::Value(description), false);
    calls_.Add("Update " + name + " " + text + " no_syndication=" + yesNo(no_syndication) +
               " allow_rename=" + yesNo(allow_rename));
    // Two names count here. The one in the command line is tried first and can be not found; after
    // that the name inside the description decides about warnings, as in Create. Updating
    // "missing" with a description named "b" therefore fails as not found.
    if (auto r = byName(name, notFound(name)); !r) return sdk::Fail(r.error());
    return warnings(description);
  }

 private:
  static std::string notFound(const std::string& name) {
    return "Service broker '" + name + "' was not found.";
  }
  // A description named "warned" draws two warnings, one named "boom" fails.
  static sdk::Result<std::vector<std::string>> warnings(const sdk::json::Object& description) {
    // A description without a name, or with one that is not a string, is read as an empty name and
    // so draws neither warnings nor a failure. The null test has to come first, since Find gives a
    // null pointer for a missing key.
    const sdk::json::Value* name_value = description.Find("name");
    const std::string name =
        name_value != nullptr && name_value->IsString() ? name_value->AsString() : "";
    if (name == "boom") return sdk::Fail("the platform failed");
    if (name == "warned") return std::vector<std::string>{"first warning", "second warning"};
    return std::vector<std::string>{};
  }
  // Held by reference: the log belongs to the test fixture and must outlive this object, because a
  // fake is made anew for a run while the log goes on from one run to the next.
  Calls& calls_;
};

// Stands in for the offering operations over a fixed list. The constructor takes the list by
// value, so a fake keeps the offerings it was made with even if the test changes its own list
// afterwards.
class FakeOfferings final : public api::ServiceOfferings {
 public:
  FakeOfferings(Calls& calls, std::vector<models::ServiceOffering> list)
      : calls_(calls), list_(std::move(list)) {}

  sdk::Result<> DeleteByName(std::string_view label) override {
    calls_.Add("DeleteByName " + std::string(label));
    return byName(std::string(label),
                  "Service offering '" + std::string(label) + "' was not found.");
  }
  sdk::Result<models::ServiceOffering> FindByName(std::string_view label) override {
    calls_.Add("FindByName " + std::string(label));
    // The reserved names are answered before the list is searched, so "missing" gives the
    // not-found error whether or not the list holds such a label.
    if (auto r = byName(std::string(label), "Service offering not found"); !r) {
      return sdk::Fail(r.error());
    }
    for (const auto& offering : list_) {
      if (offering.Label == label) return offering;
    }
    // Reached when a test asks for a label it did not put in the list. The text names the fake, so
    // that a mistake in the test's data is not taken for a platform failure.
    return sdk::Fail("no such offering in the fake's list");
  }
  sdk::Result<> Walk(const std::function<void(models::ServiceOffering&&)>& take,
                     const api::ListProgress& progress) override {
    calls_.Add("Walk");
    // Iterates over copies, because take receives each offering as an rvalue and may empty it. The
    // members of list_ stay whole for a later call.
    for (auto offering : list_) {
      // Fails in the middle of the walk: offerings listed before "boom" have already been handed
      // to take. With the list {db, boom} the caller gets db and then the error, which lets a test
      // check that no half table is printed.
      if (offering.Label == "boom") return sdk::Fail("the platform failed");
      take(std::move(offering));
    }
    // Reports progress once, after the last offering, and only if the caller passed a callback;
    // calling an empty std::function would throw.
    if (progress) progress(1, list_.size());
    return {};
  }

 private:
  Calls& calls_;
  std::vector<models::ServiceOffering> list_;
};

// Stands in for the template operations. Deregister and Register answer by the id they are given;
// Registries has no name to go by, so the contents of the list decide.
class FakeTemplates final : public api::Templates {
 public:
  FakeTemplates(Calls& calls, std::vector<models::TemplateRegistry> registry)
      : calls_(calls), registry_(std::move(registry)) {}

  sdk::Result<> Deregister(std::string_view id) override {
    calls_.Add("Deregister " + std::string(id));
    return byName(std::string(id), "Template '" + std::string(id) + "' not found");
  }
  sdk::Result<> Register(std::string_view id, std::string_view url) override {
    calls_.Add("Register " + std::string(id) + " " + std::string(url));
    return byName(std::string(id), "not found");
  }
  sdk::Result<std::vector<models::TemplateRegistry>> Registries() override {
    calls_.Add("Registries");
    // An entry with the id "boom" anywhere in the list turns the whole answer into a failure. The
    // search runs before anything is returned, so there is no partial list here, unlike the
    // offerings walk.
    for (const auto& entry : registry_) {
      if (entry.ID == "boom") return sdk::Fail("the platform failed");
    }
    return registry_;
  }

 private:
  Calls& calls_;
  std::vector<models::TemplateRegistry> registry_;
};

// The catalog: the services "db" (its plans and deployments consistent) and
// "bad" (an rc_compatible plan under a service that is not), and an entry
// that is no service.
class FakeCatalog final : public rc::ResourceCatalogRepository {
 public:
  explicit FakeCatalog(Calls& calls) : calls_(calls) {}

  sdk::Result<rc::Entry> DrillDown(const std::string& id, int, bool) override {
    calls_.Add("DrillDown " + id);
    // Fails on purpose: a command that began to call DrillDown would show this text in its output
    // and an extra line in the log.
    return sdk::Fail("not used by the commands");
  }
  // The entry's name is made from its id, so "svc-1" becomes "entry-svc-1". A reload log line that
  // reads "ReloadFromCF entry-svc-1 svc-1" thus shows that the name came from the fetched entry
  // and the id from the command line.
  sdk::Result<rc::Entry> Get(const std::string& id, bool global) override {
    calls_.Add("Get " + id + " global=" + yesNo(global));
    if (auto r = byName(id, "Entry " + id + " was not found"); !r) return sdk::Fail(r.error());
    rc::Entry entry;
    entry.ID = id;
    entry.Name = "entry-" + id;
    // Gives one entry an original name. For it the reload has to send "cf-name" in place of
    // "entry-renamed", which separates the two sources of the service name.
    if (id == "renamed") entry.Metadata.OriginalName = "cf-name";
    return entry;
  }
  // The id is looked at before the kind. The two services answer with one plan each whatever kind
  // is asked for, and another id answers a request for deployments with one deployment in
  // us-south. So svc-db leads to plan-db, and plan-db leads to plan-db-dep.
  sdk::Result<std::vector<rc::Entry>> GetChildren(const std::string& id,
                                                  const std::string& kind) override {
    calls_.Add("GetChildren " + id + " " + kind);
    if (id == "svc-db") return std::vector<rc::Entry>{entry("plan-db", "small", "plan", false)};
    // The plan's RCCompatible is true while Search returns its service svc-bad with false. This is
    // the one mismatch in the data, and the verification must report it as the rule
    // rc_compatible_parent.
    if (id == "svc-bad") return std::vector<rc::Entry>{entry("plan-bad", "large", "plan", true)};
    if (kind == "deployment") {
      rc::Entry deployment = entry(id + "-dep", "dep", "deployment", false);
      deployment.Metadata.Deployment.Location = "us-south";
      return std::vector<rc::Entry>{deployment};
    }
    return std::vector<rc::Entry>{};
  }
  sdk::Result<> ReloadFromCF(const models::ServiceIdentification& body, bool global) override {
    calls_.Add("ReloadFromCF " + body.ServiceName + " " + body.ServiceID +
               " global=" + yesNo(global));
    // Goes by the id and not the name, since the name sent is the one Get made up: for the id
    // "refused" it is "entry-refused".
    if (body.ServiceID == "refused") return sdk::Fail("the catalog refused the reload");
    return {};
  }
  std::unique_ptr<rc::ResourceCatalogRepository> Worker(client::Cancel) override {
    // The worker shares this object's log, so its calls appear beside those of the first catalog.
    // With more than one worker their order in the log may vary.
    return std::make_unique<FakeCatalog>(calls_);
  }
  sdk::Result<std::vector<rc::Entry>> Search(const std::optional<rc::SearchOption>& option,
                                             bool global, bool keep_tree) override {
    // The log line holds the query's text, or nothing if no query was given, and both flags. A
    // search for one service puts its name before the kinds, as in "db kind:service kind:iaas",
    // and a search for all services has the kinds alone.
    calls_.Add("Search " + (option && option->Query ? option->Query->String() : "") +
               " global=" + yesNo(global) + " keep_tree=" + yesNo(keep_tree));
    // Matches the start of the text because the kinds follow the name: the query for the service
    // "boom" reads "boom kind:service kind:iaas".
    if (option && option->Query && option->Query->String().starts_with("boom")) {
      return sdk::Fail("the catalog failed");
    }
    // Returns the same three entries whatever was asked, so picking the right ones is left to the
    // command. "p-1" bears the name "db" but is a plan and must be passed over, while "svc-bad"
    // has the kind iaas and must count as a service. A report on all services therefore has two
    // members.
    return std::vector<rc::Entry>{entry("svc-db", "db", "service", false),
                                  entry("p-1", "db", "plan", false),
                                  entry("svc-bad", "bad", "iaas", false)};
  }

 private:
  static rc::Entry entry(std::string id, std::string name, std::string kind, bool rc) {
    // The parameter rc hides the namespace alias rc in this function. The line still compiles
    // because a name in front of :: is looked up among namespaces, types and templates, which
    // leaves a bool parameter out.
    rc::Entry e;
    e.ID = std::move(id);
    e.Name = std::move(name);
    e.Kind = std::move(kind);
    e.Metadata.RCCompatible = rc;
    return e;
  }
  Calls& calls_;
};

// What one run printed and ended with.
struct Ran {
  int status = 0;
  std::string out;
  std::string err;
};

// One run of a command and what it must show.
struct Case {
  std::vector<std::string> args;
  // Besides being the expected exit status, it sets how strictly the texts are compared: 2 allows
  // a start where a text is given, any other status asks for the whole text.
  int status;
  // The whole standard output; for a usage error (status 2), its start: the
  // error and the head of the command's help.
  std::string out;
  // In the order they were made. An empty list is a check of its own: it demands that the command
  // ended without asking the operations anything.
  std::vector<std::string> calls;  // what the operations were asked
  std::string input = "";          // typed at prompts
  // The fixture passes the dispatcher a stream of its own for this, so what is compared here is
  // text written to that stream, not the standard error of the test process.
  std::string err = "";            // standard error, read as `out` is
};

// The head of what a usage error prints for `command`.
std::string usageError(const std::string& command) {
  // Stops at the dash in front of the description. A command's description, usage and flags can
  // then be reworded without touching these cases, while the command whose help is shown is still
  // pinned.
  return "FAILED\nIncorrect Usage.\n\nNAME:\n   " + command + " - ";
}
// The same for a usage error that says what was wrong.
std::string usageError(const std::string& command, const std::string& reason) {
  // The reason stands on its own line right after the fixed words, which is how the dispatcher
  // joins a UsageProblem to them; without a reason that line is missing, as in the overload above.
  return "FAILED\nIncorrect Usage.\n" + reason + "\n\nNAME:\n   " + command + " - ";
}
// The start of the usage error of an --output value other than json, up to
// the value it names.
const std::string kNotJSON = "FAILED\nIncorrect Usage.\nThe value of --output must be json, not '";

// The keys of a JSON object, in the order they were written.
std::vector<std::string> keysOf(const sdk::json::Value& object) {
  std::vector<std::string> keys;
  // Comparing the result with a list checks the set of keys and their order in one step: an added,
  // missing or moved key makes the two vectors differ.
  for (const auto& member : object.AsObject()) keys.push_back(member.key);
  return keys;
}

// A user logged in to the console and to IAM on the public cloud, with every
// operation set replaced by a fake.
class CommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The expected texts hold no colour codes, so colours must be off before a command prints an
    // endpoint or a name.
    sdk::terminal::ResetColorsForTesting(false);
    // The login is nothing but these two files: the access token in cf.json and the IAM token in
    // cv.json. A test that needs another state overwrites them before its first run, as the login
    // test does.
    dir_.Write("cf.json", R"({"ConfigVersion":3,"Target":"https://api.example","APIVersion":"2",)"
                          R"("AccessToken":"bearer t"})");
    dir_.Write("cv.json", R"({"IAMToken":"Bearer i","RegionType":"public"})");
  }
  void TearDown() override {
    // Colours and translations are reset outside the fixture's own members, so they are put back
    // here by hand and the next test does not start from what this one left.
    sdk::terminal::ResetColorsForTesting(false);
    i18n::ResetForTesting();
  }
  // Reads that meet a passing fault are sent again without a long wait.
  testsupport::ScopedEnv quick_retries_{"OFFERWRIGHT_RETRY_BACKOFF_MS", "1"};

  // Each run builds its configuration, context and terminal from the files in dir_, as a new
  // process would. What one run leaves for the next has to be in those files, which is how a
  // console endpoint set by one step is seen by the following one.
  Ran Run(const std::vector<std::string>& args, const std::string& input = "") {
    auto core = sdk::configuration::NewCoreConfigFromPath((dir_.Path() / "cf.json").string(),
                                                          (dir_.Path() / "cv.json").string(),
                                                          [](const sdk::Error&) {});
    auto context =
        sdk::plugin::CreatePluginContext((dir_.Path() / "plugin").string(), std::move(core));
    // Declared before ui, so the streams outlive the terminal that writes to them. The terminal
    // prints to out; err goes to the dispatcher, which uses it for the parser and for failures
    // under --output json.
    std::ostringstream out, err;
    auto ui = sdk::terminal::NewUI(std::make_unique<sdk::terminal::StringInput>(input), out);
    Ran ran;
    // The retry line is written to the process's own descriptor and not to err, so running the
    // tests at a terminal does not change ran.err.
    ran.status = Dispatch(args, *ui, *context, err);
    ran.out = out.str();
    ran.err = err.str();
    return ran;
  }

  void Check(const Case& c) {
    // Puts the arguments in brackets, so that an empty argument can be seen in the trace:
    // service-broker with an empty name reads "[service-broker] []".
    std::string line;
    for (const auto& arg : c.args) line += "[" + arg + "] ";
    SCOPED_TRACE(line);
    auto ran = Run(c.args, c.input);
    EXPECT_EQ(ran.status, c.status);
    // A usage error's help is long: its start is what a case gives.
    for (auto [got, want] : {std::pair{&ran.out, &c.out}, std::pair{&ran.err, &c.err}}) {
      // An empty expectation is still compared in full, even for a usage error. Each text starts
      // with the empty string, so a prefix test would pass whatever was printed, and a usage error
      // sent to the wrong stream would go unnoticed.
      if (c.status == 2 && !want->empty()) {
        EXPECT_TRUE(got->starts_with(*want)) << *got;
      } else {
        EXPECT_EQ(*got, *want);
      }
    }
    // Also clears the log for the next case. The comparison comes last, yet it is reached after a
    // wrong status or text too, since the checks above are EXPECT and do not leave the function.
    EXPECT_EQ(calls_.Take(), c.calls);
  }

  // A run that must succeed with one JSON document, ended by a line feed,
  // and nothing else: the document.
  sdk::json::Value RunJSON(const std::vector<std::string>& args) {
    // Leaves the calls in the log, unlike Check, so that a test can make several JSON runs and
    // compare their calls together. The caller has to take them before its next Check.
    auto ran = Run(args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(ran.out.ends_with("}\n") || ran.out.ends_with("]\n")) << ran.out;
    auto document = sdk::json::Parse(ran.out);
    EXPECT_TRUE(document) << ran.out;
    // A fatal assertion needs a function that returns void, so a text that does not parse is
    // recorded as a failure and an empty value is returned. Callers test the type of the document
    // before they read it.
    return document ? *document : sdk::json::Value();
  }

  testsupport::TempDir dir_;
  // The log and the two lists stand before the fakes that use them. Members are destroyed in
  // reverse order, so the factories below, which reach these members through this, go away first.
  Calls calls_;
  std::vector<models::ServiceOffering> offerings_;
  std::vector<models::TemplateRegistry> registry_;
  api::ScopedFake<api::ServiceBrokers> brokers_{
      [this](sdk::plugin::PluginContext&) { return std::make_unique<FakeBrokers>(calls_); }};
  // The factory copies offerings_ when it is called, not when the fixture is built. A test may
  // therefore assign a new list between two runs, and the next run sees it.
  api::ScopedFake<api::ServiceOfferings> offerings_fake_{[this](sdk::plugin::PluginContext&) {
    return std::make_unique<FakeOfferings>(calls_, offerings_);
  }};
  api::ScopedFake<api::Templates> templates_{[this](sdk::plugin::PluginContext&) {
    return std::make_unique<FakeTemplates>(calls_, registry_);
  }};
  // The catalog gets no list from the test: its entries are fixed in FakeCatalog, and the tests
  // vary the id or the service they ask for.
  api::ScopedFake<rc::ResourceCatalogRepository> catalog_{
      [this](sdk::plugin::PluginContext&) { return std::make_unique<FakeCatalog>(calls_); }};
};

// Every cell is padded to its column, the last one too.
const std::string kBrokerTable =
    "                          \n"
    "Service Broker Name:   b   \n"
    "Creator:               c1   \n"
    "Owning Organization:   Not defined   \n\n";

// Covers the four broker commands in turn: show, create, update and delete. Each is tried first
// with wrong arguments, which must reach no operation, and then through its success and failure
// texts.
TEST_F(CommandsTest, Brokers) {
  // The text spans two lines and has its keys out of order on purpose. What is logged must be
  // compact and sorted by key, with 1.50 untouched, so the case shows that the file was parsed and
  // encoded again without passing the number through a double.
  const std::string file = dir_.Write("broker.json", R"({"name":"f","broker_url":"u",
      "ignoreVisibilities":true,"n":1.50})")
                               .string();
  const std::string json = R"({"name":"b","broker_url":"u","ignoreVisibilities":true})";
  // As sent: keys in ascending order.
  const std::string sent = R"({"broker_url":"u","ignoreVisibilities":true,"name":"b"})";
  // Cases with status 1 and no calls mark checks the command makes by itself. Updating "old" with
  // a description named "b" is a rename, so without --allow-rename it ends before "Updating" is
  // printed; with the flag the same line reaches Update. For deletions the last field is the typed
  // answer, which the terminal repeats after the prompt, and "no" ends with status 0 and no call.
  const Case cases[] = {
      {{"service-broker"}, 2, usageError("service-broker"), {}},
      {{"service-broker", "a", "b"}, 2, usageError("service-broker"), {}},
      {{"service-broker", ""}, 2, usageError("service-broker"), {}},
      {{"service-broker", "b"},
       0,
       "Getting the info of service broker 'b'...\nOK\n" + kBrokerTable,
       {"FindByName b"}},
      {{"service-broker", "missing"},
       1,
       "Getting the info of service broker 'missing'...\nFAILED\n"
       "Service broker 'missing' was not found.\n\n",
       {"FindByName missing"}},
      // With --output json, a failure is told on standard error alone.
      {{"service-broker", "missing", "--output", "json"},
       1,
       "",
       {"FindByName missing"},
       "",
       "FAILED\nService broker 'missing' was not found.\n\n"},
      {{"service-broker", "b", "--output", "yaml"}, 2, kNotJSON, {}},
      {{"service-broker", "--output", "json"}, 2, "", {}, "", usageError("service-broker")},
      // The argument rule comes before the rule of --output's value.
      {{"service-broker", "--output", "yaml"}, 2, usageError("service-broker"), {}},

      {{"service-broker-create"}, 2, usageError("service-broker-create"), {}},
      {{"service-broker-create", json, "--no-billing"},
       0,
       "Creating service broker 'b'...\nOK\nService broker 'b' was created.\n\n",
       {"Create " + sent + " no_billing=true"}},
      // From a file, sent as written: keys in order, numbers with their digits.
      {{"service-broker-create", file},
       0,
       "Creating service broker 'f'...\nOK\nService broker 'f' was created.\n\n",
       {R"(Create {"broker_url":"u","ignoreVisibilities":true,"n":1.50,"name":"f"} )"
        "no_billing=false"}},
      {{"service-broker-create", R"({"name":"warned","broker_url":"u","ignoreVisibilities":true})"},
       0,
       "Creating service broker 'warned'...\nOK\n\n"
       "Service broker 'warned' was created with the following warnings:\n"
       "first warning\nsecond warning\n\n",
       {R"(Create {"broker_url":"u","ignoreVisibilities":true,"name":"warned"} no_billing=false)"}},
      {{"service-broker-create", R"({"broker_url":"u"})"},
       1,
       "FAILED\nService broker's name is required.\n\n",
       {}},
      {{"service-broker-create", "no-such-file.json"},
       1,
       "FAILED\nFile 'no-such-file.json' does not exist.\n\n",
       {}},
      {{"service-broker-create", R"({"name":"boom","broker_url":"u","ignoreVisibilities":true})"},
       1,
       "Creating service broker 'boom'...\nFAILED\nthe platform failed\n\n",
       {R"(Create {"broker_url":"u","ignoreVisibilities":true,"name":"boom"} no_billing=false)"}},

      {{"service-broker-update", "b"}, 2, usageError("service-broker-update"), {}},
      {{"service-broker-update", "", json}, 2, usageError("service-broker-update"), {}},
      {{"service-broker-update", "b", json, "--no-syndication"},
       0,
       "Updating service broker 'b'...\nOK\nService broker 'b' was updated.\n\n",
       {"Update b " + sent + " no_syndication=true allow_rename=false"}},
      {{"service-broker-update", "old", json},
       1,
       "FAILED\nCannot rename the service broker. Please check the 'name' property or specify "
       "--allow-rename flag.\n\n",
       {}},
      {{"service-broker-update", "old", json, "--allow-rename"},
       0,
       "Updating service broker 'old'...\nOK\nService broker 'old' was updated.\n\n",
       {"Update old " + sent + " no_syndication=false allow_rename=true"}},
      {{"service-broker-update", "missing", json, "--allow-rename"},
       1,
       "Updating service broker 'missing'...\nFAILED\nService broker 'missing' was not found.\n\n",
       {"Update missing " + sent + " no_syndication=false allow_rename=true"}},

      {{"service-broker-delete"}, 2, usageError("service-broker-delete"), {}},
      {{"service-broker-delete", "b", "-f"},
       0,
       "Deleting service broker 'b'...\nOK\nService broker 'b' was deleted.\n",
       {"DeleteByName b"}},
      {{"service-broker-delete", "b"},
       0,
       "Are you sure you want to delete the service broker 'b'? (yes/no) > yes\n"
       "Deleting service broker 'b'...\nOK\nService broker 'b' was deleted.\n",
       {"DeleteByName b"},
       "yes\n"},
      {{"service-broker-delete", "b"},
       0,
       "Are you sure you want to delete the service broker 'b'? (yes/no) > no\n",
       {},
       "no\n"},
      // Not found is no failure for a deletion.
      {{"service-broker-delete", "-f", "missing"},
       0,
       "Deleting service broker 'missing'...\nService broker 'missing' was not found.\n",
       {"DeleteByName missing"}},
      {{"service-broker-delete", "-f", "boom"},
       1,
       "Deleting service broker 'boom'...\nFAILED\nthe platform failed\n\n",
       {"DeleteByName boom"}},
  };
  for (const auto& c : cases) Check(c);

  // As JSON: one set of keys whatever the service, names and ids apart,
  // null for what the service did not say (never "Not defined").
  const std::vector<std::string> keys = {
      "name", "creator", "creator_user_id", "creator_client_id", "organization", "organization_id"};
  // The first JSON run shows the broker with unknown parts, the second the one with all parts
  // known. Both must have the same keys in the same order, so a script can read either without
  // testing for a key.
  auto shown = RunJSON({"service-broker", "b", "--output", "json"});
  ASSERT_TRUE(shown.IsObject());
  EXPECT_EQ(keysOf(shown), keys);
  EXPECT_EQ(shown["name"].AsString(), "b");
  EXPECT_EQ(shown["creator"].AsString(), "c1");
  // The comparison of the keys has already shown that these four are present, so a null here was
  // written as null and does not stand for a missing key.
  for (const char* unsaid :
       {"creator_user_id", "creator_client_id", "organization", "organization_id"}) {
    EXPECT_TRUE(shown[unsaid].IsNull()) << unsaid;
  }
  // Spelled in capitals to show that the value of --output is accepted in either case.
  shown = RunJSON({"service-broker", "kept-by-bss", "--output", "JSON"});
  ASSERT_TRUE(shown.IsObject());
  EXPECT_EQ(keysOf(shown), keys);
  const std::pair<const char*, const char*> fields[] = {
      {"name", "kept-by-bss"},     {"creator", "u"},      {"creator_user_id", "7"},
      {"creator_client_id", "cf"}, {"organization", "o"}, {"organization_id", "9"}};
  for (const auto& [key, value] : fields) EXPECT_EQ(shown[key].AsString(), value) << key;
  // Takes the calls of both runs at once, since RunJSON leaves them in the log. Each run may look
  // up its broker one time and ask nothing else.
  EXPECT_EQ(calls_.Take(), (std::vector<std::string>{"FindByName b", "FindByName kept-by-bss"}));
}

// Covers the list, the single offering and the deletion. The list is fed by Walk and the single
// offering by FindByName, so the two views of "db" come from the same record by different paths.
TEST_F(CommandsTest, Offerings) {
  // The two records complement each other: db has the texts and is active, mq has the bindable and
  // updatable flags and no version or date. Between them each of the three flag columns shows both
  // Yes and No, and the unset texts show how empty cells are laid out.
  models::ServiceOffering db, mq;
  db.Label = "db";
  db.Provider = "p";
  db.Version = "1";
  db.Created = "2020-01-01";
  db.IsActive = true;
  db.Description = "A database";
  db.LongDescription = "A long one";
  mq.Label = "mq";
  mq.Provider = "q";
  mq.IsBindable = true;
  mq.IsPlanUpdateable = true;
  offerings_ = {db, mq};
  // Three spaces follow a column's widest cell. 2020-01-01 has 10 characters, so the 7 of
  // "Created" are followed by 6 spaces. The last column's empty cell adds just those three: after
  // db's date come 3 + 3 = 6 spaces in the short table, but 3 + 7 + 3 = 13 with -d, where Updated
  // is no longer last.
  const Case cases[] = {
      {{"service-offerings"},
       0,
       "Listing Cirrova public service offerings...\nOK\n"
       "Label   Provider   Version   Active   Bindable   Plan Updateable   Created      Updated   "
       "\n"
       "db      p          1         Yes      No         No                2020-01-01      \n"
       "mq      q                    No       Yes        Yes                               \n\n",
       {"Walk"}},
      {{"service-offerings", "-d"},
       0,
       "Listing Cirrova public service offerings...\nOK\n"
       "Label   Provider   Version   Active   Bindable   Plan Updateable   Created      Updated   "
       "Description   Long Description   \n"
       "db      p          1         Yes      No         No                2020-01-01             "
       "A database    A long one   \n"
       "mq      q                    No       Yes        Yes                                      "
       "                 \n\n",
       {"Walk"}},

      {{"service-offering"}, 2, usageError("service-offering"), {}},
      {{"service-offering", "db", "mq"}, 2, usageError("service-offering"), {}},
      {{"service-offering", "db"},
       0,
       "Getting the info of service offering 'db'...\nOK\n"
       "                       \n"
       "Label:              db   \n"
       "Provider:           p   \n"
       "Version:            1   \n"
       "Created:            2020-01-01   \n"
       "Active:             Yes   \n"
       "Bindable:           No   \n"
       "Plan Updateable:    No   \n"
       "Description:        A database   \n"
       "Long Description:   A long one   \n\n",
       {"FindByName db"}},
      {{"service-offering", "missing"},
       1,
       "Getting the info of service offering 'missing'...\nFAILED\nService offering not found\n\n",
       {"FindByName missing"}},

      {{"service-offering-delete"}, 2, usageError("service-offering-delete"), {}},
      {{"service-offering-delete", "-f", ""}, 2, usageError("service-offering-delete"), {}},
      {{"service-offering-delete", "-f", "db"},
       0,
       "Deleting service offering 'db'...\nOK\nService offering 'db' was deleted.\n",
       {"DeleteByName db"}},
      {{"service-offering-delete", "db"},
       0,
       "Are you sure you want to delete the service offering 'db'? (yes/no) > n\n",
       {},
       "n\n"},
      {{"service-offering-delete", "-f", "missing"},
       0,
       "Deleting service offering 'missing'...\nService offering 'missing' was not found.\n",
       {"DeleteByName missing"}},
      {{"service-offering-delete", "-f", "boom"},
       1,
       "Deleting service offering 'boom'...\nFAILED\nthe platform failed\n\n",
       {"DeleteByName boom"}},
  };
  for (const auto& c : cases) Check(c);

  // An empty list, and a walk that fails after some offerings: no table.
  offerings_.clear();
  // An empty list is a success with a sentence of its own, and neither "OK" nor a table head is
  // printed.
  Check({{"service-offerings"},
         0,
         "Listing Cirrova public service offerings...\nNo public service offerings were found.\n\n",
         {"Walk"}});
  models::ServiceOffering boom;
  boom.Label = "boom";
  // The order matters: db comes first, so the walk has handed over one offering when it fails. The
  // expected text has no table, which holds only if the command waits for the end of the walk
  // before it prints one.
  offerings_ = {db, boom};
  Check({{"service-offerings"},
         1,
         "Listing Cirrova public service offerings...\nFAILED\nthe platform failed\n\n",
         {"Walk"}});
}

// Covers listing, registering and deregistering templates. The registry is set anew for the runs
// that need an empty or a failing one, and the fake takes a copy of it for each run.
TEST_F(CommandsTest, Templates) {
  // The ids have different lengths, 2 and 10 characters, so the table shows the first column
  // widened to the longer one: "t1" is followed by 8 + 3 = 11 spaces.
  registry_ = {{"t1", "https://t/1"}, {"template-2", "https://t/2"}};
  // A missing template is treated in two ways in this group of commands: deregistering one
  // succeeds and prints the not-found text, while a failure such as "boom" ends with status 1.
  // Without -f the answer "y" is enough to go on, as "yes" is for the brokers.
  const Case cases[] = {
      // Positional arguments are ignored.
      {{"template-registry", "x"},
       0,
       "Listing Cirrova template registry...\n\n"
       "ID           URL   \n"
       "t1           https://t/1   \n"
       "template-2   https://t/2   \n\n",
       {"Registries"}},

      {{"template-register", "t1"}, 2, usageError("template-register"), {}},
      {{"template-register", "", "u"}, 2, usageError("template-register"), {}},
      {{"template-register", "t1", "https://t/1"},
       0,
       "Registering template 't1'...\nOK\nTemplate 't1' was registered.\n",
       {"Register t1 https://t/1"}},
      {{"template-register", "boom", "u"},
       1,
       "Registering template 'boom'...\nFAILED\nthe platform failed\n\n",
       {"Register boom u"}},

      {{"template-deregister"}, 2, usageError("template-deregister"), {}},
      {{"template-deregister", "-f", "t1"},
       0,
       "Deregistering template 't1'...\nOK\n",
       {"Deregister t1"}},
      {{"template-deregister", "t1"},
       0,
       "Are you sure you want to deregister the template 't1'? (yes/no) > y\n"
       "Deregistering template 't1'...\nOK\n",
       {"Deregister t1"},
       "y\n"},
      {{"template-deregister", "-f", "missing"},
       0,
       "Deregistering template 'missing'...\nTemplate 'missing' not found\n",
       {"Deregister missing"}},
      {{"template-deregister", "-f", "boom"},
       1,
       "Deregistering template 'boom'...\nFAILED\nthe platform failed\n\n",
       {"Deregister boom"}},
  };
  for (const auto& c : cases) Check(c);

  registry_.clear();
  Check({{"template-registry"},
         0,
         "Listing Cirrova template registry...\nTemplate registry was empty.\n",
         {"Registries"}});
  // The id is what makes Registries fail; the URL plays no part and is left empty.
  registry_ = {{"boom", ""}};
  Check({{"template-registry"},
         1,
         "Listing Cirrova template registry...\nFAILED\nthe platform failed\n\n",
         {"Registries"}});
}

TEST_F(CommandsTest, TemplatesAsJSON) {
  // In the order of the table, which is the order the registry came in.
  registry_ = {{"template-2", "https://t/2?a=1&b=%20"}, {"t1", "https://t/\"1\""}};
  // The URLs hold an ampersand, a percent escape and quotation marks. Quotation marks have to be
  // escaped in JSON, so comparing the parsed values shows that writing and reading give back the
  // registered text.
  auto listed = RunJSON({"template-registry", "--output", "json"});
  ASSERT_TRUE(listed.IsArray());
  ASSERT_EQ(listed.AsArray().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& entry = listed.AsArray()[i];
    ASSERT_TRUE(entry.IsObject());
    EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"id", "url"}));
    // Compared position by position with the registry. "template-2" stands before "t1" there, so
    // output sorted by id would fail.
    EXPECT_EQ(entry["id"].AsString(), registry_[i].ID);
    EXPECT_EQ(entry["url"].AsString(), registry_[i].URL);
  }
  EXPECT_EQ(calls_.Take(), std::vector<std::string>{"Registries"});

  const Case cases[] = {
      {{"template-registry", "--output", "yaml"}, 2, kNotJSON, {}},
  };
  for (const auto& c : cases) Check(c);
  registry_.clear();
  // An empty registry gives an empty array in place of the sentence the table form prints, so a
  // reader of the JSON has no special case to handle.
  Check({{"template-registry", "--output", "Json"}, 0, "[]\n", {"Registries"}});
  registry_ = {{"boom", ""}};
  // The progress line is missing along with the table: under --output json nothing may reach
  // standard output before the failure, which is told on the other stream.
  Check({{"template-registry", "--output", "json"},
         1,
         "",
         {"Registries"},
         "",
         "FAILED\nthe platform failed\n\n"});
}

// console-api keeps its endpoint in the plug-in's settings, so its runs are
// steps that build on each other; setting one probes it first.
TEST_F(CommandsTest, ConsoleAPI) {
  // Waits of about 0.6 s (0.45 to 0.75) and then the rest of a 1 s budget: a read that
  // meets a lasting passing fault is sent three times, always.
  testsupport::ScopedEnv backoff("OFFERWRIGHT_RETRY_BACKOFF_MS", "600");
  // Together with the backoff this replaces the fixture's wait of 1 ms for this test, because the
  // number of requests counted at the end depends on both values.
  testsupport::ScopedEnv budget("OFFERWRIGHT_RETRY_BUDGET_S", "1");
  testsupport::FakeServer server;
  server.Route("GET", "/ok", Reply{200, {}, "{}"});
  // Answers 503 each time it is asked, so the retries cannot succeed and the probe ends in the
  // error text that holds the status and the body.
  server.Route("GET", "/down", Reply{503, {}, "maintenance"});
  const std::string ok = server.URL() + "/ok";
  const std::string down = server.URL() + "/down";
  const std::string kNoOutputThere =
      "--output is only accepted when the endpoint is shown, without API_ENDPOINT or --unset.";
  // The saved endpoint as the JSON output shows it.
  auto shown = [this] {
    // Wraps a complete run, so each use checks the status, the silence on standard error and the
    // single key before the value is handed back.
    auto document = RunJSON({"console-api", "--output", "json"});
    EXPECT_TRUE(document.IsObject());
    EXPECT_EQ(keysOf(document), std::vector<std::string>{"endpoint"});
    return document["endpoint"];
  };
  // Nothing has been saved yet in this test's fresh directory. The key is there with null, which
  // tells "none saved" from an empty string.
  EXPECT_TRUE(shown().IsNull());
  // The order of the steps carries the meaning. After the good endpoint is saved, plain
  // "console-api" steps read it back, once straight away and once after the refused and failing
  // attempts, to show that none of these changed it. Moving or removing a step changes what the
  // later ones find.
  const Case steps[] = {
      {{"console-api"},
       0,
       "No console api endpoint set. Use 'cv catalog console-api' to set a console endpoint.\n",
       {}},
      {{"console-api", "a", "b"}, 2, usageError("console-api"), {}},
      {{"console-api", ok},
       0,
       "Setting console api endpoint to " + ok + "...\nOK\nConsole API endpoint: " + ok + "\n",
       {}},
      {{"console-api"}, 0, "Console API endpoint: " + ok + "\n", {}},
      // Setting and unsetting take no --output: refused before anything
      // is probed or changed.
      {{"console-api", down, "--output", "json"},
       2,
       "",
       {},
       "",
       usageError("console-api", kNoOutputThere)},
      {{"console-api", "--unset", "--output", "json"},
       2,
       "",
       {},
       "",
       usageError("console-api", kNoOutputThere)},
      // Any value: told where a failure without --output json goes.
      {{"console-api", "--unset", "--output", "yaml"},
       2,
       usageError("console-api", kNoOutputThere),
       {}},
      {{"console-api", "--output", "yaml"}, 2, kNotJSON, {}},
      // A probe that fails leaves the saved endpoint as it was.
      {{"console-api", down},
       1,
       "Setting console api endpoint to " + down +
           "...\nFAILED\n"
           "Error response from server. Status code: 503; message: maintenance\n\n",
       {}},
      {{"console-api"}, 0, "Console API endpoint: " + ok + "\n", {}},
      {{"console-api", "--unset"},
       0,
       "Unsetting console api endpoint...\nOK\n\nNo console api endpoint set.\n",
       {}},
      {{"console-api"},
       0,
       "No console api endpoint set. Use 'cv catalog console-api' to set a console endpoint.\n",
       {}},
  };
  for (const auto& c : steps) Check(c);
  std::vector<std::string> probed;
  // The server's own record covers what the call log cannot, since console-api uses none of the
  // faked operations. The refused line with the failing endpoint and --output json must leave no
  // trace here: a probe made for it would add to the requests for /down.
  for (const auto& r : server.Requests()) probed.push_back(r.method + " " + r.path);
  // The failed probe is a read answered 503: sent three times in all.
  EXPECT_EQ(probed, (std::vector<std::string>{"GET /ok", "GET /down", "GET /down", "GET /down"}));

  // The last steps removed the endpoint, so the JSON form is back to null as it was at the start.
  EXPECT_TRUE(shown().IsNull());
  // Shown as saved, a percent escape and all.
  const std::string escaped = ok + "%20";
  // The route is written with the escape in place, so it answers a request whose path was sent as
  // typed. An endpoint that had been decoded or escaped a second time would miss the route.
  server.Route("GET", "/ok%20", Reply{200, {}, "{}"});
  ASSERT_EQ(Run({"console-api", escaped}).status, 0);
  // The value saved must be the text that was typed, with "%20" neither turned into a blank nor
  // escaped again to "%2520".
  EXPECT_EQ(shown().AsString(), escaped);
}

// Covers the two commands that work on the catalog. The verification searches for services and
// then goes down to plans and deployments; the reload fetches one entry and sends its name and id
// back.
TEST_F(CommandsTest, VerifyAndReload) {
  // One service at a time, so that the calls come in a fixed order.
  testsupport::ScopedEnv one_at_a_time("OFFERWRIGHT_MAX_IN_FLIGHT", "1");
  // The star asks for children of every kind. The same line is expected for the single service and
  // for the run over all services, so it is written once.
  const std::string db_children = "GetChildren svc-db *";
  // The search result does not depend on the query, so "small", which is the name of a plan below
  // svc-db, shows that the command compares the names of services itself. The call list then ends
  // with the search: no children are fetched for a service that was not found. A failing Get
  // likewise ends the reload before "Refreshing" is printed.
  const Case cases[] = {
      {{"service-metadata-verify", "db"}, 2, usageError("service-metadata-verify"), {}},
      {{"service-metadata-verify", "--service", "db"},
       0,
       "Verifying service db...\nVerification passed for service db\n",
       {"Search db kind:service kind:iaas global=false keep_tree=false", db_children,
        "GetChildren plan-db deployment"}},
      // Only a service of that very name counts.
      {{"service-metadata-verify", "--service", "small"},
       1,
       "Verifying service small...\nFAILED\nService small is not found\n\n",
       {"Search small kind:service kind:iaas global=false keep_tree=false"}},
      {{"service-metadata-verify", "--service", "boom"},
       1,
       "Verifying service boom...\nFAILED\nthe catalog failed\n\n",
       {"Search boom kind:service kind:iaas global=false keep_tree=false"}},

      {{"reload-from-cf", "svc-1"},
       0,
       "Refreshing service details...\nOK\nUpdate is successful\n",
       {"Get svc-1 global=false", "ReloadFromCF entry-svc-1 svc-1 global=false"}},
      // The original name, when the entry has one.
      {{"reload-from-cf", "renamed", "--global"},
       0,
       "Refreshing service details...\nOK\nUpdate is successful\n",
       {"Get renamed global=true", "ReloadFromCF cf-name renamed global=true"}},
      // Neither a missing nor an extra argument is a usage error here.
      {{"reload-from-cf"}, 1, "FAILED\nIncorrect usage. Must specify entry ID\n\n", {}},
      {{"reload-from-cf", "a", "b"}, 1, "FAILED\nInvalid usage\n\n", {}},
      {{"reload-from-cf", "missing"},
       1,
       "FAILED\nEntry missing was not found\n\n",
       {"Get missing global=false"}},
      {{"reload-from-cf", "refused"},
       1,
       "Refreshing service details...\nFAILED\nthe catalog refused the reload\n\n",
       {"Get refused global=false", "ReloadFromCF entry-refused refused global=false"}},
  };
  for (const auto& c : cases) Check(c);

  // Every service in turn: a failing one is reported and the others still
  // verified, and the run fails at the end.
  auto all = Run({"service-metadata-verify"});
  EXPECT_EQ(all.status, 1);
  // The start and the end of the output are compared, not what lies between them, so further
  // detail printed after the first problem does not break the test.
  EXPECT_TRUE(all.out.starts_with(
      "Verifying all services...\n"
      "Verifying service db...\nVerification passed for service db\n"
      "Verifying service bad...\nError\n"
      "Inconsistent 'rc_compatible' properties found between plan large and its parent.\n"))
      << all.out;
  EXPECT_TRUE(all.out.ends_with("FAILED\nError is detected. Check the messages above.\n\n"))
      << all.out;
  // Five calls make up a full run: one search, then for each of the two services one request for
  // its children and one for the deployments of its single plan, 1 + 2 × 2. The width tests below
  // count on the same number.
  EXPECT_EQ(calls_.Take(),
            (std::vector<std::string>{"Search kind:service kind:iaas global=false keep_tree=false",
                                      db_children, "GetChildren plan-db deployment",
                                      "GetChildren svc-bad *", "GetChildren plan-bad deployment"}));
}

// The verification fetches ahead: a width it cannot use is refused before
// anything is asked; one it can gives the same report.
TEST_F(CommandsTest, VerifyWidth) {
  // Holds the report up to the first error, which is the part that must come out the same whatever
  // the number of requests in flight.
  const std::string report_start =
      "Verifying all services...\n"
      "Verifying service db...\nVerification passed for service db\n"
      "Verifying service bad...\nError\n";
  // Samples both ends of the range and the ways of not being a whole number: 0 and 65 lie just
  // outside 1 to 64, then come letters, a sign, a digit followed by a letter, and a leading blank
  // that a lenient parser would skip.
  for (const char* width : {"0", "65", "abc", "-1", "8x", " 8"}) {
    SCOPED_TRACE(width);
    testsupport::ScopedEnv env("OFFERWRIGHT_MAX_IN_FLIGHT", width);
    // The empty string stands for a run without --service. The width is refused for one service as
    // well as for all, although a single service may need little fetching ahead.
    for (const char* service : {"", "db"}) {
      std::vector<std::string> args{"service-metadata-verify"};
      if (*service != '\0') args.insert(args.end(), {"--service", service});
      auto ran = Run(args);
      EXPECT_EQ(ran.status, 1);
      // The dispatcher checks the numeric settings before Setup and Run, so the progress line
      // "Verifying" must not appear, and the value is quoted as it was given, blank included.
      EXPECT_EQ(ran.out,
                "FAILED\nOFFERWRIGHT_MAX_IN_FLIGHT must be a whole number from 1 to 64, not '" +
                    std::string(width) + "'.\n\n");
      EXPECT_EQ(calls_.Take(), std::vector<std::string>{});
    }
  }
  // An empty value is accepted, unlike the refused ones above, and 64 shows that the upper end
  // belongs to the range.
  for (const char* width : {"", "2", "64"}) {
    SCOPED_TRACE(width);
    testsupport::ScopedEnv env("OFFERWRIGHT_MAX_IN_FLIGHT", width);
    auto ran = Run({"service-metadata-verify"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.out.starts_with(report_start)) << ran.out;
    // Counts the calls without looking at their order, which is not fixed when several requests
    // are in flight. The number still shows that fetching ahead asks for nothing twice.
    EXPECT_EQ(calls_.Take().size(), 5u);
  }
}

// With --output json the report is one JSON document on standard output,
// the same at every width, and every failure is told on standard error.
TEST_F(CommandsTest, VerifyAsJSON) {
  std::string first;
  for (const char* width : {"1", "8"}) {
    SCOPED_TRACE(width);
    testsupport::ScopedEnv env("OFFERWRIGHT_MAX_IN_FLIGHT", width);
    auto all = Run({"service-metadata-verify", "--output", "json"});
    // The run fails because "bad" does, although the document is complete. The status and the
    // short text on standard error tell of the failure, and the details stay in the report.
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.err,
              "FAILED\nError is detected. Check the failed services in the report on standard "
              "output.\n\n");
    EXPECT_TRUE(all.out.starts_with("[\n") && all.out.ends_with("\n]\n")) << all.out;
    auto report = sdk::json::Parse(all.out);
    ASSERT_TRUE(report) << report.error().Text();
    ASSERT_EQ(report->AsArray().size(), 2u);
    const auto& db = report->AsArray()[0];
    const auto& bad = report->AsArray()[1];
    EXPECT_EQ(db["name"].AsString(), "db");
    EXPECT_EQ(db["verdict"].AsString(), "passed");
    // Goes down the tree the catalog gave: the first child of "db" is the plan "small", whose
    // first child is the deployment in us-south.
    EXPECT_EQ(db["children"].AsArray().at(0)["children"].AsArray().at(0)["location"].AsString(),
              "us-south");
    EXPECT_EQ(bad["name"].AsString(), "bad");
    EXPECT_EQ(bad["verdict"].AsString(), "failed");
    ASSERT_EQ(bad["problems"].AsArray().size(), 1u);
    const auto& problem = bad["problems"].AsArray()[0];
    EXPECT_EQ(problem["rule"].AsString(), "rc_compatible_parent");
    EXPECT_EQ(problem["kind"].AsString(), "plan");
    EXPECT_EQ(problem["name"].AsString(), "large");
    // The problem is about the plan, and the location comes from the deployment below it,
    // plan-bad-dep.
    EXPECT_EQ(problem["locations"].AsArray(), sdk::json::Array{"us-south"});
    EXPECT_EQ(calls_.Take().size(), 5u);
    // Keeps the report made at width 1. In that round the comparison below is with itself; the
    // round at width 8 is the one that shows the report does not depend on the order in which
    // answers arrive.
    if (first.empty()) first = all.out;
    EXPECT_EQ(all.out, first);
  }

  // Put in place after the loop, whose own setting ends with each round, so the remaining runs
  // have one request in flight at a time.
  testsupport::ScopedEnv one_at_a_time("OFFERWRIGHT_MAX_IN_FLIGHT", "1");
  auto one = Run({"service-metadata-verify", "--service", "db", "--output", "JSON"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "");
  auto report = sdk::json::Parse(one.out);
  ASSERT_TRUE(report) << one.out;
  ASSERT_EQ(report->AsArray().size(), 1u);  // an array for one service too
  EXPECT_EQ(report->AsArray()[0]["verdict"].AsString(), "passed");
  // Drops the calls of the successful run. Left in the log, they would be found by the usage-error
  // case below, which demands an empty one.
  calls_.Take();

  struct Failure {
    std::vector<std::string> args;
    int status;
    std::string err;  // its start for a usage error
  };
  // The first two failures are found after the search has been sent, the third is a stray
  // positional argument and stops the command earlier. The loop adds --output json to each, so all
  // three must leave standard output empty.
  const Failure failures[] = {
      {{"--service", "small"}, 1, "FAILED\nService small is not found\n\n"},
      {{"--service", "boom"}, 1, "FAILED\nthe catalog failed\n\n"},
      {{"db"}, 2, usageError("service-metadata-verify")},
  };
  for (const auto& f : failures) {
    std::vector<std::string> args{"service-metadata-verify"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    args.insert(args.end(), {"--output", "json"});
    SCOPED_TRACE(f.args.back());
    auto ran = Run(args);
    EXPECT_EQ(ran.status, f.status);
    EXPECT_EQ(ran.out, "");
    // The help that follows a usage error is long, so its start is compared, and no call is
    // allowed. The other failures are compared in full; their calls are dropped here because the
    // text form of the same cases has already checked them.
    if (f.status == 2) {
      EXPECT_TRUE(ran.err.starts_with(f.err)) << ran.err;
      EXPECT_EQ(calls_.Take(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(ran.err, f.err);
      calls_.Take();
    }
  }
  // Another value asks for no JSON: its usage error is told as usual.
  auto other = Run({"service-metadata-verify", "--output", "yaml"});
  // With a value other than json the dispatcher does not choose the JSON output, so the error goes
  // to standard output and standard error stays empty.
  EXPECT_EQ(other.status, 2);
  EXPECT_TRUE(other.out.starts_with("FAILED\nIncorrect Usage.\nThe value of --output must be json"))
      << other.out;
  EXPECT_EQ(other.err, "");
  EXPECT_EQ(calls_.Take(), std::vector<std::string>{});
}

// Every command that talks to the platform checks the login first and asks
// its operations nothing without one.
TEST_F(CommandsTest, LoginComesBeforeAnyOperation) {
  // Replaces the files SetUp wrote. The target stays but the tokens are gone, and since each run
  // reads the files again, the runs below start without a login.
  dir_.Write("cf.json", R"({"ConfigVersion":3,"Target":"https://api.example","APIVersion":"2"})");
  dir_.Write("cv.json", "{}");
  const std::string login = "FAILED\nNot logged in. Use 'cv login' to log in.\n\n";
  // The lines have the right number of arguments, so they get past the usage rules. Some would
  // fail or ask later on: "{}" is a description without a name, and the deletions lack -f.
  // Expecting the login text alone shows that the login is checked before the description is
  // judged and before any prompt. console-api is left out because it needs no login.
  const std::vector<std::string> command_lines[] = {
      {"service-broker", "b"},
      {"service-broker-create", "{}"},
      {"service-broker-update", "b", "{}"},
      {"service-broker-delete", "b"},
      {"service-offerings"},
      {"service-offering", "db"},
      {"service-offering-delete", "db"},
      {"template-registry"},
      {"template-register", "t", "u"},
      {"template-deregister", "t"},
      {"service-metadata-verify"},
      {"reload-from-cf", "id"},
  };
  for (const auto& args : command_lines) Check({args, 1, login, {}});
  // With --output json, told on standard error.
  const std::vector<std::string> json_lines[] = {
      {"service-broker", "b", "--output", "json"},
      {"template-registry", "--output", "json"},
  };
  // The same text as above on the other stream, with nothing on standard output.
  for (const auto& args : json_lines) Check({args, 1, "", {}, "", login});
}

// An allocation that fails in a command is told like any other failure of
// it: the process does not abort.
TEST(Dispatch, AllocationFailureIsAnOrdinaryFailure) {
  // Uses no fixture, since the fixture would put its own fakes in place and write a login. The
  // configuration files are empty objects: the failure comes up during Setup, before a login is
  // asked for.
  testsupport::TempDir dir;
  dir.Write("cf.json", "{}");
  dir.Write("cv.json", "{}");
  auto core = sdk::configuration::NewCoreConfigFromPath((dir.Path() / "cf.json").string(),
                                                        (dir.Path() / "cv.json").string(),
                                                        [](const sdk::Error&) {});
  auto context =
      sdk::plugin::CreatePluginContext((dir.Path() / "plugin").string(), std::move(core));
  // The return type is spelled out because the body just throws; without it the lambda would
  // return void and could not serve as a factory.
  api::ScopedFake<api::Templates> fake(
      [](sdk::plugin::PluginContext&) -> std::unique_ptr<api::Templates> {
        // Thrown where the command makes its operations, so it passes through Setup into the
        // dispatcher. That call lies inside the dispatcher's try block, and an exception that got
        // out of it would end this test instead of giving a status.
        throw std::bad_alloc();
      });
  std::ostringstream out, err;
  auto ui = sdk::terminal::NewUI(std::make_unique<sdk::terminal::StringInput>(""), out);
  EXPECT_EQ(Dispatch({"template-registry"}, *ui, *context, err), 1);
  // The run did not ask for JSON, so the text goes to the ordinary output, in the same form as a
  // command's own error.
  EXPECT_EQ(out.str(), "FAILED\nNot enough memory to finish the command.\n\n");
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace plugin::commands
