// An API endpoint whose host is an IP address: every service is reached on
// that one host, as with a host name without a dot, never on an invented
// host such as console.0.0.1.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/binary.h"
#include "tests/e2e/sandbox.h"

namespace e2e {
namespace {

TEST(IPAddressTarget, EveryServiceIsReachedOnThatHost) {
  Binary bin;
  Sandbox sandbox(bin.Home().Path().string(), {});
  ASSERT_TRUE(sandbox.ok());
  bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
  std::string cf = bin.Home().Read(".cirrova/.cf/config.json");
  const std::string named = "http://api.localhost:" + sandbox.port();
  size_t at = cf.find(named);
  ASSERT_NE(at, std::string::npos) << cf;
  cf.replace(at, named.size(), "http://127.0.0.1:" + sandbox.port());
  bin.WriteCFConfig(cf);

  auto offerings = bin.Run({"service-offerings"});  // the console
  EXPECT_EQ(offerings.status, 0) << offerings.out;
  EXPECT_NE(offerings.out.find("sandbox-offering-001"), std::string::npos);
  auto broker = bin.Run({"service-broker", "sandbox-cf-broker"});  // BSS, after its probe
  EXPECT_EQ(broker.status, 0) << broker.out;
  EXPECT_NE(broker.out.find("sandbox.user@example.com"), std::string::npos) << broker.out;
  auto verify =
      bin.Run({"service-metadata-verify", "--service", "consistent-db"});  // the resource catalog
  EXPECT_EQ(verify.status, 0) << verify.out;
}

}  // namespace
}  // namespace e2e
