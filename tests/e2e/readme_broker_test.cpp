// The README's example of a broker description is one the platform takes:
// it is read out of the README itself and created on the sandbox, through
// both services that keep brokers.
#include <gtest/gtest.h>

#include "tests/e2e/binary.h"
#include "tests/e2e/sandbox.h"
#include "tests/support/temp_home.h"

namespace e2e {
namespace {

// The JSON block that follows the README's broker-example marker.
std::string readmeExample() {
  const std::string readme = testsupport::ReadFile(std::string(OFFER_SOURCE_DIR) + "/README.md");
  const size_t marker = readme.find("<!-- broker-example -->");
  if (marker == std::string::npos) return "";
  const std::string open = "```json\n";
  const size_t start = readme.find(open, marker);
  if (start == std::string::npos) return "";
  const size_t end = readme.find("```", start + open.size());
  if (end == std::string::npos) return "";
  return readme.substr(start + open.size(), end - start - open.size());
}

TEST(ReadmeBroker, TheExampleIsCreatedOnTheSandbox) {
  const std::string example = readmeExample();
  ASSERT_FALSE(example.empty()) << "no broker example in README.md";
  for (const char* service : {"BSS", "ACE"}) {
    SCOPED_TRACE(service);
    Binary bin;
    Sandbox sandbox(bin.Home().Path().string(), {});
    ASSERT_TRUE(sandbox.ok());
    bin.SetEnv("SERVICE_BROKER_ENDPOINT", service);
    bin.Home().Write("example-broker.json", example);
    const std::string file = (bin.Home().Path() / "example-broker.json").string();

    auto created = bin.Run({"service-broker-create", file});
    EXPECT_EQ(created.status, 0) << created.out << created.err;
    EXPECT_TRUE(created.out.starts_with("Creating service broker 'example-broker'...\nOK\n"))
        << created.out;
    auto shown = bin.Run({"service-broker", "example-broker"});
    EXPECT_EQ(shown.status, 0) << shown.out;
    EXPECT_NE(shown.out.find("Service Broker Name:   example-broker   \n"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("sandbox-org"), std::string::npos) << shown.out;
  }
}

}  // namespace
}  // namespace e2e
