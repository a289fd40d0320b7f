// Numeric settings from the environment: a value that is not a whole number
// in its range stops the run before anything is sent, with one message shape
// for every setting.
#include <gtest/gtest.h>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

TEST(Settings, AWrongNumberIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    const char* value;
    const char* range;
  };
  const Case cases[] = {
      {"OFFERWRIGHT_STALL_TIMEOUT", "0", "1 to 86400"},
      {"OFFERWRIGHT_STALL_TIMEOUT", "-5", "1 to 86400"},
      {"OFFERWRIGHT_STALL_TIMEOUT", "abc", "1 to 86400"},
      {"OFFERWRIGHT_RETRY_BACKOFF_MS", "-1", "0 to 60000"},
      {"OFFERWRIGHT_RETRY_BACKOFF_MS", "abc", "0 to 60000"},
      {"OFFERWRIGHT_RETRY_BACKOFF_MS", "99999", "0 to 60000"},
      {"OFFERWRIGHT_MAX_IN_FLIGHT", "0", "1 to 64"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"service-offerings"},
      {"service-broker", "sandbox-cf-broker"},  // Setup asks BSS which service keeps brokers
      {"template-registry"},
      {"service-metadata-verify", "--service", "x"},
  };
  testsupport::FakeServer server;
  Binary bin;
  LogIn(bin, server.URL());
  for (const auto& c : cases) {
    bin.SetEnv(c.name, c.value);
    const std::string message = std::string(c.name) + " must be a whole number from " + c.range +
                                ", not '" + c.value + "'.";
    for (const auto& args : commands) {
      SCOPED_TRACE(std::string(c.name) + "=" + c.value + " " + args[0]);
      auto r = bin.Run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "FAILED\n" + message + "\n\n");
      EXPECT_EQ(server.Requests().size(), 0u);
    }
    bin.SetEnv(c.name, nullptr);
  }
  // With --output json the failure goes to standard error; in German it is
  // told in German.
  bin.SetEnv("OFFERWRIGHT_STALL_TIMEOUT", "abc");
  auto json = bin.Run({"service-offerings", "--output", "json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err,
            "FAILED\nOFFERWRIGHT_STALL_TIMEOUT must be a whole number from 1 to 86400, not "
            "'abc'.\n\n");
  LogIn(bin, server.URL(), {.locale = "de_DE"});
  auto german = bin.Run({"service-offerings"});
  EXPECT_EQ(german.out,
            "FEHLGESCHLAGEN\nOFFERWRIGHT_STALL_TIMEOUT muss eine ganze Zahl von 1 bis 86400 sein, "
            "nicht 'abc'.\n\n");
  EXPECT_EQ(server.Requests().size(), 0u);
  // The empty string is the default.
  bin.SetEnv("OFFERWRIGHT_STALL_TIMEOUT", "");
  server.Route("GET", "/rest/templates/registry", {200, {}, "{}"});
  EXPECT_EQ(bin.Run({"template-registry"}).status, 0);
}

}  // namespace
}  // namespace e2e
