// Faults as platforms really have them, at the default width: a share of
// all requests failing at random, a service down for a few seconds while it
// restarts, a server that refuses every connection. Reads are sent again
// within the retry budget and the run ends as it would have on a quiet
// platform; a change answered 503 is sent once.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "tests/e2e/binary.h"
#include "tests/e2e/sandbox.h"

namespace e2e {
namespace {

struct Outcome {
  std::string out, err;
  int status;
  std::chrono::milliseconds took;
};

// Runs `args` against a sandbox started with `sandbox_args`; the backoff
// is the default's unless `env` says otherwise.
Outcome run(const std::vector<std::string>& sandbox_args, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {}) {
  Binary bin;
  Sandbox sandbox(bin.Home().Path().string(), sandbox_args);
  EXPECT_TRUE(sandbox.ok());
  bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
  for (const auto& [name, value] : env) bin.SetEnv(name, value.c_str());
  auto start = std::chrono::steady_clock::now();
  auto r = bin.Run(args);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return {r.out, r.err, r.status, took};
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::vector<std::string> kServices = {"--services", "200", "--plans", "1"};
const std::map<std::string, std::string> kQuickBackoff = {{"OFFERWRIGHT_RETRY_BACKOFF_MS", "50"}};

// One catalog request in ten answered 503 at random: with three seeds, the
// report and the exit status are those of a clean sandbox every time.
TEST(RollingRestart, RandomFaultsLeaveTheReportAsItIs) {
  Outcome clean = run(kServices, {"service-metadata-verify"});
  ASSERT_GT(count(clean.out, "Verification passed for service"), 200u) << clean.out;
  for (const char* seed : {"1", "2", "3"}) {
    SCOPED_TRACE(seed);
    std::vector<std::string> faulty = kServices;
    faulty.insert(faulty.end(), {"--fault", "/api/v1/=status:503%10", "--seed", seed});
    Outcome outcome = run(faulty, {"service-metadata-verify"}, kQuickBackoff);
    EXPECT_EQ(outcome.status, clean.status);
    EXPECT_EQ(outcome.out, clean.out);
    EXPECT_EQ(outcome.err, clean.err);
  }
}

// A restart of 3 s: the catalog after its 100th request, the offering list
// at its third page. The reads that meet it wait it out.
TEST(RollingRestart, AServiceThatRestartsIsWaitedFor) {
  Outcome clean = run(kServices, {"service-metadata-verify"});
  std::vector<std::string> restarting = kServices;
  restarting.insert(restarting.end(), {"--outage", "/api/v1/=100:3000"});
  Outcome outcome = run(restarting, {"service-metadata-verify"});
  EXPECT_EQ(outcome.status, clean.status);
  EXPECT_EQ(outcome.out, clean.out);
  EXPECT_GE(outcome.took, std::chrono::milliseconds(3000));

  const std::vector<std::string> offerings = {"--offerings", "60", "--page-size", "10"};
  Outcome table = run(offerings, {"service-offerings"});
  ASSERT_EQ(table.status, 0) << table.out;
  std::vector<std::string> down = offerings;
  down.insert(down.end(), {"--outage", "/rest/v2/services=3:3000"});
  Outcome waited = run(down, {"service-offerings"});
  EXPECT_EQ(waited.status, 0);
  EXPECT_EQ(waited.out, table.out);
}

// A server that refuses every connection: the failure of a run without
// retries, after about the budget, never a hang. A bad budget is refused
// before anything is sent.
TEST(RollingRestart, ARefusingServerFailsAfterTheBudget) {
  Binary bin;
  {
    // A logged-in home whose platform is gone.
    Sandbox gone(bin.Home().Path().string(), {});
    ASSERT_TRUE(gone.ok());
  }
  bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
  bin.SetEnv("OFFERWRIGHT_RETRY_BUDGET_S", "0");
  auto once = bin.Run({"service-offerings"});
  EXPECT_EQ(once.status, 1);
  EXPECT_NE(once.out.find("FAILED\n"), std::string::npos) << once.out;

  bin.SetEnv("OFFERWRIGHT_RETRY_BUDGET_S", "2");
  auto start = std::chrono::steady_clock::now();
  auto budgeted = bin.Run({"service-offerings"});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(budgeted.status, 1);
  // libcurl says how long the refused connection took ("after 8 ms").
  const auto timeless = [](const std::string& text) {
    return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after N ms");
  };
  EXPECT_EQ(timeless(budgeted.out), timeless(once.out));
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(10));

  for (const char* bad : {"601", "-1", "abc", "2s"}) {
    bin.SetEnv("OFFERWRIGHT_RETRY_BUDGET_S", bad);
    auto refused = bin.Run({"service-offerings"});
    EXPECT_EQ(refused.status, 1);
    // Refused with the other numeric settings, before anything is sent.
    EXPECT_EQ(refused.out,
              "FAILED\nOFFERWRIGHT_RETRY_BUDGET_S must be a whole number from 0 to 600, not '" +
                  std::string(bad) + "'.\n\n");
  }
}

// A change answered 503 may have been carried out: it is sent once, also
// with a budget to spend.
TEST(RollingRestart, AChangeAnswered503IsSentOnce) {
  const std::string broker = R"({"name":"b","broker_url":"https://broker.example.com",)"
                             R"("auth_username":"admin","auth_password":"pw",)"
                             R"("visibilities":[{"organization_name":"sandbox-org"}]})";
  Outcome create = run({"--fault", "/crv/provisioning/catalog/v2/serviceBrokers=status:503"},
                       {"service-broker-create", broker}, {{"CIRROVA_TRACE", "true"}});
  EXPECT_EQ(create.status, 1);
  EXPECT_EQ(count(create.err, "POST /crv/provisioning/catalog/v2/serviceBrokers HTTP/1.1"), 1u)
      << create.err;
  EXPECT_LT(create.took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace e2e
