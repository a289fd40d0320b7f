// The offering commands with --output json, read back with jq: every
// offering of every page, fields that round-trip whatever they hold, one
// document and nothing else on standard output, nothing there on failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/json/value.h"
#include "tests/e2e/binary.h"
#include "tests/e2e/sandbox.h"
#include "tests/support/process.h"

namespace e2e {
namespace {

// jq's output for `filter` over `document`.
std::string jq(const std::string& filter, const std::string& document) {
  auto r = testsupport::RunProcess("/usr/bin/jq", {"-r", filter}, {.env = {}, .input = document});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

class OfferingsJSON : public testing::Test {
 protected:
  void Start(std::vector<std::string> args) {
    sandbox_.emplace(bin_.Home().Path().string(), std::move(args));
    ASSERT_TRUE(sandbox_->ok());
  }
  // Creates an offering through the console's own resource.
  void Create(const std::string& body) {
    auto cf = sdk::json::Parse(bin_.Home().Read(".cirrova/.cf/config.json"));
    ASSERT_TRUE(cf);
    std::string token = (*cf)["AccessToken"].AsString();
    auto r = testsupport::RunProcess(
        "/usr/bin/curl",
        {"-sS", "--noproxy", "*", "-o", "/dev/null", "-w", "%{http_code}", "-H",
         "Authorization: " + token, "-H", "Content-Type: application/json", "--data-binary", body,
         "http://127.0.0.1:" + sandbox_->port() + "/rest/services/newServiceOffering"},
        {});
    ASSERT_EQ(r.out, "201") << r.err;
  }

  Binary bin_;
  std::optional<Sandbox> sandbox_;
};

TEST_F(OfferingsJSON, EveryOfferingAndFieldsThatRoundTrip) {
  Start({"--offerings", "12", "--page-size", "5"});
  // A line feed, a tab, a quote, U+FFFD and a number past 2^53.
  const std::string description = "line one\nline\ttwo \"quoted\" \xEF\xBF\xBD 9007199254740993";
  Create(
      R"({"label":"odd","provider":"p","description":"line one\nline\ttwo \"quoted\" \ufffd 9007199254740993","tags":["a","b"],"active":true})");

  auto list = bin_.Run({"service-offerings", "--output", "json"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  ASSERT_TRUE(list.out.ends_with("]\n"));
  EXPECT_EQ(jq("length", list.out), "13\n");
  EXPECT_EQ(jq(".[] | select(.label == \"odd\") | .description", list.out), description + "\n");
  EXPECT_EQ(jq("[.[] | select(.label == \"odd\") | .tags[]] | join(\",\")", list.out), "a,b\n");
  EXPECT_EQ(jq(".[] | select(.label == \"odd\") | .is_active", list.out), "true\n");
  // Every field of the record, in a fixed order.
  EXPECT_EQ(jq(".[0] | keys_unsorted | join(\",\")", list.out),
            "guid,created,updated,label,provider,version,url,info_url,document_url,"
            "service_broker_guid,service_plans_url,tags,requires,is_active,is_bindable,"
            "is_plan_updateable,description,long_description\n");
  // The letter case of the value does not matter, nor does -d.
  EXPECT_EQ(bin_.Run({"service-offerings", "-d", "--output", "JSON"}).out, list.out);

  auto one = bin_.Run({"service-offering", "odd", "--output", "json"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(jq(".description", one.out), description + "\n");
  EXPECT_EQ(jq("type", one.out), "object\n");
}

TEST_F(OfferingsJSON, TheSameDocumentWhateverTheWidth) {
  Start({"--offerings", "40", "--page-size", "4"});
  bin_.SetEnv("OFFERWRIGHT_MAX_IN_FLIGHT", "1");
  auto one = bin_.Run({"service-offerings", "--output", "json"});
  bin_.SetEnv("OFFERWRIGHT_MAX_IN_FLIGHT", "8");
  auto ahead = bin_.Run({"service-offerings", "--output", "json"});
  EXPECT_EQ(jq("length", one.out), "40\n");
  EXPECT_EQ(ahead.out, one.out);
}

TEST_F(OfferingsJSON, AnEmptyListIsAnEmptyArray) {
  Start({"--offerings", "0"});
  auto list = bin_.Run({"service-offerings", "--output", "json"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "[]\n");
  EXPECT_EQ(list.err, "");
}

// A failure: nothing on standard output, the usual text on standard error,
// the usual status.
TEST_F(OfferingsJSON, AFailureWritesNothingOnStandardOutput) {
  Start({"--offerings", "3", "--fault", "/rest/v2/services=status:500"});
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"service-offerings", "--output", "json"},
           {"service-offering", "sandbox-offering-001", "--output", "json"},
           {"service-offering", "missing", "--output", "json"}}) {
    auto r = bin_.Run(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_TRUE(r.err.starts_with("FAILED\n")) << r.err;
  }
  Binary logged_out;
  auto r = logged_out.Run({"service-offerings", "--output", "json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("FAILED\n")) << r.err;
}

TEST_F(OfferingsJSON, AnotherValueIsAUsageError) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"service-offerings", "--output", "yaml"},
                                             {"service-offering", "x", "--output", "table"},
                                             {"service-offerings", "--output", ""}}) {
    auto r = bin_.Run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_TRUE(
        r.out.starts_with("FAILED\nIncorrect Usage.\nThe value of --output must be json, "
                          "not '" +
                          args.back() + "'.\n"))
        << r.out;
  }
}

}  // namespace
}  // namespace e2e
