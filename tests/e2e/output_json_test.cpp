// --output json as the host runs it, against the sandbox platform: one JSON
// document on standard output and nothing else, read back with the JSON
// reader and compared field by field with what the platform holds and with
// what the text output shows; a failure leaves standard output empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/json/value.h"
#include "tests/e2e/binary.h"
#include "tests/e2e/sandbox.h"

namespace e2e {
namespace {

// A logged-in home and a sandbox serving it.
class Platform {
 public:
  explicit Platform(std::vector<std::string> sandbox_args = {})
      : sandbox_(bin_.Home().Path().string(), std::move(sandbox_args)) {
    EXPECT_TRUE(sandbox_.ok());
  }
  testsupport::ProcessResult Run(const std::vector<std::string>& args) { return bin_.Run(args); }
  const std::string& port() const { return sandbox_.port(); }

 private:
  Binary bin_;
  Sandbox sandbox_;
};

// The one document a successful run printed, ended by a line feed, with
// nothing on standard error.
sdk::json::Value document(const testsupport::ProcessResult& r) {
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with("\n")) << r.out;
  auto parsed = sdk::json::Parse(r.out);
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().Text()) << "\n" << r.out;
  return parsed ? *parsed : sdk::json::Value();
}

std::vector<std::string> keysOf(const sdk::json::Value& object) {
  std::vector<std::string> keys;
  if (!object.IsObject()) return keys;
  for (const auto& member : object.AsObject()) keys.push_back(member.key);
  return keys;
}

// A failure with --output json: its usual status, nothing on standard
// output, the failure on standard error.
void expectFailure(const testsupport::ProcessResult& r, int status, const std::string& told) {
  EXPECT_EQ(r.status, status) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with(told)) << r.err;
}

// A broker has the same keys through both services: names and ids apart,
// null where the service said nothing.
const std::vector<std::string> kBrokerKeys = {
    "name", "creator", "creator_user_id", "creator_client_id", "organization", "organization_id"};

TEST(OutputJSON, ABrokerHasOneShapeThroughBothServices) {
  struct Case {
    std::vector<std::string> sandbox_args;
    std::string name;
    // The expected value of each key of kBrokerKeys; nullptr: null.
    std::vector<const char*> values;
    std::string table_creator;
  };
  const char* kUser = "sandbox.user@example.com";
  const char* kUserID = "5a4d0b0c-0000-4000-8000-000000000001";
  const char* kOrgID = "5a4d0b0c-0000-4000-8000-0000000000a1";
  const Case cases[] = {
      // Through BSS: made by a user, for an organization.
      {{},
       "sandbox-cf-broker",
       {"sandbox-cf-broker", kUser, kUserID, "cf", "sandbox-org", kOrgID},
       std::string(kUser) + "(" + kUserID + ")"},
      // Made by a client, for no organization: BSS says "" for the rest,
      // never "Not defined".
      {{},
       "sandbox-rc-broker",
       {"sandbox-rc-broker", "sandbox-automation", "", "sandbox-automation", "", ""},
       "sandbox-automation"},
      // Through the console: no ids at all.
      {{"--no-bss"},
       "sandbox-cf-broker",
       {"sandbox-cf-broker", kUser, nullptr, nullptr, "sandbox-org", nullptr},
       kUser},
      {{"--no-bss"},
       "sandbox-rc-broker",
       {"sandbox-rc-broker", "sandbox-automation", nullptr, nullptr, "", nullptr},
       "sandbox-automation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.sandbox_args.empty() ? " through BSS" : " through the console"));
    Platform platform(c.sandbox_args);
    auto shown = document(platform.Run({"service-broker", c.name, "--output", "json"}));
    EXPECT_EQ(keysOf(shown), kBrokerKeys);
    if (!shown.IsObject()) continue;
    for (size_t i = 0; i < kBrokerKeys.size(); ++i) {
      const auto& value = shown[kBrokerKeys[i]];
      if (c.values[i] == nullptr) {
        EXPECT_TRUE(value.IsNull()) << kBrokerKeys[i];
      } else {
        ASSERT_TRUE(value.IsString()) << kBrokerKeys[i];
        EXPECT_EQ(value.AsString(), c.values[i]) << kBrokerKeys[i];
      }
    }
    // The text output is as it was.
    auto text = platform.Run({"service-broker", c.name});
    EXPECT_NE(text.out.find("Creator:               " + c.table_creator + "   \n"),
              std::string::npos)
        << text.out;
  }
}

TEST(OutputJSON, BrokerFailures) {
  Platform platform;
  expectFailure(platform.Run({"service-broker", "no-such-broker", "--output", "json"}), 1,
                "FAILED\nService broker 'no-such-broker' was not found.\n");
  expectFailure(platform.Run({"service-broker", "--output", "json"}), 2,
                "FAILED\nIncorrect Usage.\n");
  // Another value: a usage error, told where failures go without JSON.
  auto r = platform.Run({"service-broker", "sandbox-cf-broker", "--output", "yaml"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.starts_with("FAILED\nIncorrect Usage.\nThe value of --output must be json"))
      << r.out;
}

// The ids of the text output's table, in its order.
std::vector<std::string> tableIDs(const std::string& out) {
  std::vector<std::string> ids;
  std::istringstream lines(out);
  std::string line;
  bool rows = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("ID ")) {
      rows = true;
    } else if (rows && !line.empty()) {
      ids.push_back(line.substr(0, line.find(' ')));
    }
  }
  return ids;
}

TEST(OutputJSON, RegistryInTheTablesOrderThenEmpty) {
  Platform platform;
  auto listed = document(platform.Run({"template-registry", "--output", "json"}));
  ASSERT_TRUE(listed.IsArray());
  const std::vector<std::string> ids = {"sandbox-java-liberty", "sandbox-node-starter",
                                        "sandbox-python-flask"};
  std::vector<std::string> listed_ids;
  for (const auto& entry : listed.AsArray()) {
    EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"id", "url"}));
    if (!entry.IsObject()) continue;
    listed_ids.push_back(entry["id"].AsString());
    const std::string name = entry["id"].AsString().substr(std::string("sandbox-").size());
    EXPECT_EQ(entry["url"].AsString(),
              "https://templates.sandbox.example.com/" + name + "/metadata.json");
  }
  EXPECT_EQ(listed_ids, tableIDs(platform.Run({"template-registry"}).out));
  std::vector<std::string> sorted = listed_ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, ids);

  for (const auto& id : ids) ASSERT_EQ(platform.Run({"template-deregister", "-f", id}).status, 0);
  auto empty = platform.Run({"template-registry", "--output", "json"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "[]\n");
  EXPECT_EQ(empty.err, "");
}

TEST(OutputJSON, RegistryFailureLeavesStandardOutputEmpty) {
  Platform platform({"--fault", "/rest/templates=status:500"});
  expectFailure(platform.Run({"template-registry", "--output", "json"}), 1,
                "FAILED\nError response from server.\nStatus code: 500\n");
}

TEST(OutputJSON, ConsoleApiShowsTheSavedEndpointOrNull) {
  Platform platform;
  auto endpoint = [&platform] {
    auto shown = document(platform.Run({"console-api", "--output", "json"}));
    EXPECT_EQ(keysOf(shown), std::vector<std::string>{"endpoint"});
    return shown["endpoint"];
  };
  EXPECT_TRUE(endpoint().IsNull());
  const std::string saved = "http://127.0.0.1:" + platform.port();
  ASSERT_EQ(platform.Run({"console-api", saved}).status, 0);
  ASSERT_TRUE(endpoint().IsString());
  EXPECT_EQ(endpoint().AsString(), saved);

  // The forms that change the setting refuse --output and change nothing.
  expectFailure(platform.Run({"console-api", "--unset", "--output", "json"}), 2,
                "FAILED\nIncorrect Usage.\n--output is only accepted when the endpoint is shown");
  expectFailure(platform.Run({"console-api", "http://127.0.0.1:1", "--output", "json"}), 2,
                "FAILED\nIncorrect Usage.\n--output is only accepted when the endpoint is shown");
  EXPECT_EQ(endpoint().AsString(), saved);
}

}  // namespace
}  // namespace e2e
