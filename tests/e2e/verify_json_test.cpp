// service-metadata-verify --output json against the sandbox: the document
// holds the verdicts and problems that the text report shows for the same
// services, byte for byte the same whether services are fetched ahead or one
// at a time; a failure to fetch prints nothing on standard output.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "sdk/json/value.h"
#include "tests/e2e/binary.h"
#include "tests/e2e/sandbox.h"

namespace e2e {
namespace {

using sdk::json::Value;

const std::string kFailedServices =
    "FAILED\nError is detected. Check the failed services in the report on standard output.\n\n";

// A sandbox and a user logged in to it; each run with a width of its own.
struct Platform {
  explicit Platform(const std::vector<std::string>& sandbox_args) {
    sandbox.emplace(bin.Home().Path().string(), sandbox_args);
    EXPECT_TRUE(sandbox->ok());
    bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
    bin.SetEnv("OFFERWRIGHT_RETRY_BACKOFF_MS", "1");
    bin.SetEnv("OFFERWRIGHT_RETRY_BUDGET_S", "1");
  }
  testsupport::ProcessResult Verify(const char* in_flight, std::vector<std::string> args) {
    bin.SetEnv("OFFERWRIGHT_MAX_IN_FLIGHT", in_flight);
    args.insert(args.begin(), "service-metadata-verify");
    return bin.Run(args);
  }

  Binary bin;
  std::optional<Sandbox> sandbox;  // stopped before the home goes
};

// The document, which must be one JSON array.
Value Parsed(const std::string& out) {
  auto parsed = sdk::json::Parse(out);
  EXPECT_TRUE(parsed && parsed->IsArray()) << out;
  return parsed && parsed->IsArray() ? *parsed : Value(sdk::json::Array{});
}

// A problem as the text report tells it (colours off).
std::string ProblemText(const Value& problem) {
  if (problem["rule"].AsString() == "one_broker_type_per_location") {
    return "Inconsistent broker types found in location " +
           problem["locations"].AsArray().at(0).AsString() +
           ". For same location, only one type of service broker is allowed.";
  }
  return "Inconsistent 'rc_compatible' properties found between " + problem["kind"].AsString() +
         " " + problem["name"].AsString() + " and its parent.";
}

// The problems of a service, one line each: rule, kind, name, locations.
std::vector<std::string> Problems(const Value& service) {
  std::vector<std::string> lines;
  for (const Value& problem : service["problems"].AsArray()) {
    std::string line = problem["rule"].AsString() + " " + problem["kind"].AsString() + " " +
                       problem["name"].AsString();
    for (const Value& location : problem["locations"].AsArray()) line += " " + location.AsString();
    lines.push_back(line);
  }
  return lines;
}

// The text report of each service: what follows its "Verifying service"
// line, up to the next one or the final failure.
std::map<std::string, std::string> TextSections(const std::string& text,
                                                std::vector<std::string>& order) {
  std::map<std::string, std::string> sections;
  const std::string head = "Verifying service ";
  size_t at = text.find(head);
  while (at != std::string::npos) {
    size_t name_end = text.find("...\n", at);
    std::string name = text.substr(at + head.size(), name_end - at - head.size());
    size_t body = name_end + 4;
    size_t next = text.find(head, body);
    size_t end = next == std::string::npos ? text.find("FAILED\n", body) : next;
    sections[name] = text.substr(body, end == std::string::npos ? end : end - body);
    order.push_back(name);
    at = next;
  }
  return sections;
}

TEST(VerifyJSON, AllServicesAsTheTextReportsThem) {
  Platform platform({"--services", "6", "--plans", "2"});
  auto text = platform.Verify("1", {});
  auto one = platform.Verify("1", {"--output", "json"});
  auto ahead = platform.Verify("8", {"--output", "JSON"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.err, kFailedServices);
  EXPECT_EQ(ahead.status, one.status);
  EXPECT_EQ(ahead.out, one.out);
  EXPECT_EQ(ahead.err, one.err);
  EXPECT_TRUE(one.out.ends_with("\n]\n")) << one.out;

  std::vector<std::string> text_order;
  auto sections = TextSections(text.out, text_order);
  Value report = Parsed(one.out);
  std::vector<std::string> json_order;
  std::map<std::string, const Value*> by_name;
  for (const Value& service : report.AsArray()) {
    const std::string& name = service["name"].AsString();
    json_order.push_back(name);
    by_name[name] = &service;
    SCOPED_TRACE(name);
    const std::string& section = sections[name];
    const std::string& verdict = service["verdict"].AsString();
    if (verdict == "failed") {
      ASSERT_FALSE(service["problems"].AsArray().empty());
      EXPECT_TRUE(
          section.starts_with("Error\n" + ProblemText(service["problems"].AsArray()[0]) + "\n"))
          << section;
    } else {
      EXPECT_TRUE(service["problems"].AsArray().empty());
      EXPECT_TRUE(section.starts_with("Verification passed for service " + name + "\n")) << section;
      EXPECT_EQ(section.find("Service " + name + " is hybrid.\n") != std::string::npos,
                verdict == "hybrid")
          << section;
    }
  }
  EXPECT_EQ(json_order, text_order);
  ASSERT_EQ(json_order.size(), 8u + 6u);

  const std::map<std::string, std::string> verdicts = {
      {"consistent-db", "passed"},  {"hybrid-cache", "hybrid"}, {"legacy-mq", "failed"},
      {"split-storage", "failed"},  {"strict-queue", "failed"}, {"bare-service", "passed"},
      {"virtual-server", "passed"}, {"cf-mailer", "passed"},    {"gen-service-003", "passed"}};
  for (const auto& [name, verdict] : verdicts) {
    ASSERT_TRUE(by_name.contains(name)) << name;
    EXPECT_EQ((*by_name[name])["verdict"].AsString(), verdict) << name;
  }
  // Every problem of a service, not only the one the text tells.
  EXPECT_EQ(Problems(*by_name["legacy-mq"]),
            (std::vector<std::string>{
                "rc_compatible_parent plan premium us-east",
                "one_broker_type_per_location deployment legacy-mq-premium-us-east us-east"}));
  EXPECT_EQ(Problems(*by_name["split-storage"]),
            (std::vector<std::string>{
                "one_broker_type_per_location deployment split-storage-standard-dal-b us-south"}));
  EXPECT_EQ(Problems(*by_name["strict-queue"]),
            (std::vector<std::string>{
                "rc_compatible_parent deployment strict-queue-basic-us-south us-south"}));
}

TEST(VerifyJSON, OneService) {
  Platform platform({});
  auto hybrid = platform.Verify("8", {"--service", "hybrid-cache", "--output", "json"});
  EXPECT_EQ(hybrid.status, 0);
  EXPECT_EQ(hybrid.err, "");
  Value report = Parsed(hybrid.out);
  ASSERT_EQ(report.AsArray().size(), 1u);
  const Value& service = report.AsArray()[0];
  EXPECT_EQ(service["id"].AsString(), "hybrid-cache");
  EXPECT_EQ(service["kind"].AsString(), "service");
  EXPECT_TRUE(service["rc_compatible"].AsBool());
  EXPECT_EQ(service["verdict"].AsString(), "hybrid");
  // The tree the text shows: the plan, and under it its deployments.
  const Value& plan = service["children"].AsArray().at(0);
  EXPECT_EQ(plan["name"].AsString(), "standard");
  EXPECT_EQ(plan["id"].AsString(), "standard");
  EXPECT_EQ(plan["full_id"].AsString(), "hybrid-cache:standard");
  std::vector<std::string> deployments;
  for (const Value& d : plan["children"].AsArray()) {
    deployments.push_back(d["id"].AsString() + " " + d["location"].AsString() + " " +
                          (d["rc_compatible"].AsBool() ? "rc" : "-"));
  }
  EXPECT_EQ(deployments, (std::vector<std::string>{"us-south us-south rc", "eu-gb eu-gb -"}));

  // A failed service: the document in full, the failure on standard error.
  auto failed = platform.Verify("1", {"--service", "strict-queue", "--output", "json"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, kFailedServices);
  report = Parsed(failed.out);
  ASSERT_EQ(report.AsArray().size(), 1u);
  EXPECT_EQ(report.AsArray()[0]["verdict"].AsString(), "failed");
}

// A fetch that fails ends the run as the text report does, and nothing is
// printed on standard output.
TEST(VerifyJSON, FailureToFetchPrintsNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> sandbox_args;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a children fetch in the middle",
       {"--services", "10", "--fault", "/api/v1/split-storage=status:500"},
       {}},
      {"a deployments fetch", {"--fault", "/api/v1/strict-queue:basic=status:503"}, {}},
      {"the catalog unreachable", {"--fault", "/api/v1=reset"}, {}},
      {"a service not found", {}, {"--service", "no-such-service"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform platform(c.sandbox_args);
    auto text = platform.Verify("1", c.args);
    std::vector<std::string> json_args = c.args;
    json_args.insert(json_args.end(), {"--output", "json"});
    for (const char* width : {"1", "8"}) {
      auto json = platform.Verify(width, json_args);
      EXPECT_EQ(json.status, 1);
      EXPECT_EQ(json.out, "");
      // The failure the text report ends with.
      ASSERT_TRUE(json.err.starts_with("FAILED\n")) << json.err;
      EXPECT_TRUE(text.out.ends_with(json.err)) << text.out << "\n----\n" << json.err;
    }
  }
}

}  // namespace
}  // namespace e2e
