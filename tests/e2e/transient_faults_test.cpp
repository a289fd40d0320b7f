// A platform that fails now and then, as one rolling out a release does:
// reads that met a passing fault are sent again and the run ends as it would
// have without the fault; a change is never sent twice; a stalled server
// ends a run that has no overall time limit.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/e2e/binary.h"
#include "tests/e2e/sandbox.h"

namespace e2e {
namespace {

struct Outcome {
  std::string out, err;
  int status;
};

// Runs `args` against a sandbox started with `sandbox_args`, with waits
// between attempts short enough for a test.
Outcome run(const std::vector<std::string>& sandbox_args, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {}) {
  Binary bin;
  Sandbox sandbox(bin.Home().Path().string(), sandbox_args);
  EXPECT_TRUE(sandbox.ok());
  bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
  bin.SetEnv("OFFERWRIGHT_RETRY_BACKOFF_MS", "20");
  for (const auto& [name, value] : env) bin.SetEnv(name, value.c_str());
  auto r = bin.Run(args);
  return {r.out, r.err, r.status};
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(TransientFaults, ReadsThatMetAPassingFaultEndAsWithoutIt) {
  struct Case {
    const char* name;
    std::vector<std::string> sandbox_args;
    std::string fault;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      // One request at a time, so that each sent-again request is the one
      // after the fault.
      {.name = "verification of 200 services, every tenth catalog request answered 503",
       .sandbox_args = {"--services", "200", "--plans", "2"},
       .fault = "/api/v1/=status:503@10",
       .args = {"service-metadata-verify"},
       .env = {{"OFFERWRIGHT_MAX_IN_FLIGHT", "1"}}},
      {.name = "offerings, every seventh page's connection reset",
       .sandbox_args = {"--offerings", "200", "--page-size", "10"},
       .fault = "/rest/v2/services=reset@7",
       .args = {"service-offerings"},
       .env = {}},
      {.name = "an offering, its one request answered 429 once",
       .sandbox_args = {},
       .fault = "/rest/v2/services=status:429@2",
       .args = {"service-offering", "sandbox-offering-002"},
       .env = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome clean = run(c.sandbox_args, c.args, c.env);
    std::vector<std::string> faulty_args = c.sandbox_args;
    faulty_args.insert(faulty_args.end(), {"--fault", c.fault});
    Outcome faulty = run(faulty_args, c.args, c.env);
    EXPECT_GT(clean.out.size(), 100u) << clean.out;
    EXPECT_EQ(faulty.status, clean.status);
    EXPECT_EQ(faulty.out, clean.out);
    EXPECT_EQ(faulty.err, clean.err);
  }
}

TEST(TransientFaults, ChangesAndLastingFaultsAreNotSentAgainBeyondTheBudget) {
  const std::string broker = R"({"name":"b","broker_url":"https://broker.example.com",)"
                             R"("auth_username":"admin","auth_password":"pw",)"
                             R"("visibilities":[{"organization_name":"sandbox-org"}]})";
  const std::map<std::string, std::string> traced = {{"CIRROVA_TRACE", "true"}};
  // A broker create answered 503 may have been carried out: sent once.
  Outcome create = run({"--fault", "/crv/provisioning/catalog/v2/serviceBrokers=status:503"},
                       {"service-broker-create", broker}, traced);
  EXPECT_EQ(create.status, 1);
  // The trace goes to standard error.
  EXPECT_EQ(count(create.err, "POST /crv/provisioning/catalog/v2/serviceBrokers HTTP/1.1"), 1u)
      << create.err;
  EXPECT_NE(create.out.find("Status code: 503"), std::string::npos) << create.out;

  // A read answered 503 every time: attempts until the budget is spent,
  // then its failure.
  auto env = traced;
  env["OFFERWRIGHT_RETRY_BUDGET_S"] = "1";
  Outcome read = run({"--fault", "/rest/v2/services=status:503"}, {"service-offerings"}, env);
  EXPECT_EQ(read.status, 1);
  EXPECT_GE(count(read.err, "GET /rest/v2/services?"), 5u) << read.err;
  EXPECT_TRUE(
      read.out.ends_with("FAILED\nError response from server.\nStatus code: 503\n"
                         "Description: Fault injected by the sandbox: status 503.\n\n"))
      << read.out;
}

TEST(TransientFaults, AStalledServerEndsARunWithoutATimeLimit) {
  // The sandbox's host file sets no overall limit (HTTPTimeout 0).
  auto start = std::chrono::steady_clock::now();
  Outcome stalled = run({"--fault", "/rest/v2/services=stall"}, {"service-offerings"},
                        {{"OFFERWRIGHT_STALL_TIMEOUT", "1"}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(stalled.status, 1);
  EXPECT_TRUE(
      stalled.out.starts_with("Listing Cirrova public service offerings...\nFAILED\nGet \""))
      << stalled.out;
  EXPECT_TRUE(stalled.out.ends_with("\": no answer within 1 s\n\n")) << stalled.out;
}

}  // namespace
}  // namespace e2e
