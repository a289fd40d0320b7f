// The command run as the host drives it: help, usage errors, failures, exit
// statuses, and the host settings that shape the output.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

// Compared as a whole, both alone and after the usage error of a rejected flag, so the blank line
// at its end counts.
const std::string kDeleteHelp =
    "NAME:\n   service-broker-delete - Delete the specified service broker\n\n"
    "USAGE:\n   cirrova catalog service-broker-delete SERVICE_BROKER_NAME [-f]\n\n"
    "OPTIONS:\n   -f  Force deletion without confirmation\n\n";

const std::string kBrokerHelp =
    "NAME:\n   service-broker - View the specified service broker info\n\n"
    "USAGE:\n   cirrova catalog service-broker SERVICE_BROKER_NAME [--output json]\n\n"
    "OPTIONS:\n   --output value  Print the result as one JSON document for scripts (value: "
    "json)\n\n";

TEST(Help, ExactTextsOfCommands) {
  struct Case {
    std::string command;
    std::string help;
  };
  // Descriptions line up two spaces after the longest option. In console-api --skip-ssl-validation
  // has 21 characters, so the text starts 23 after the option's start: --unset (7) gets 16 spaces
  // and --output value (14) gets 9. In service-metadata-verify the longest is --service value
  // (15), so --output value gets 3.
  const Case cases[] = {
      {"service-broker-delete", kDeleteHelp},
      {"console-api",
       "NAME:\n   console-api - Set or view targeted console API endpoint\n\n"
       "USAGE:\n   cirrova catalog console-api [API_ENDPOINT] [--unset] [--skip-ssl-validation] "
       "[--output json]\n\n"
       "OPTIONS:\n"
       "   --unset" +
           std::string(16, ' ') +
           "Remove console api endpoint targeting\n"
           "   --skip-ssl-validation  Skip verification of the API endpoint. Not recommended!\n"
           "   --output value         Print the result as one JSON document for scripts (value: "
           "json)\n\n"},
      {"service-metadata-verify",
       "NAME:\n   service-metadata-verify - Verify the service metadata in catalog. If "
       "'--service' is not provided, verify all services in catalog.\n\n"
       "USAGE:\n   ${BINARY_NAME} service-metadata-verify [--service SERVICE_NAME] [--output "
       "json]\n\n"
       "OPTIONS:\n   --service value  Target service to verify\n"
       "   --output value   Print the result as one JSON document for scripts (value: json)\n\n"},
      {"template-register",
       "NAME:\n   template-register - Register a new template in Cirrova template registry "
       "(admin only). Deprecated. Please refer to resource catalog commands for replacement.\n\n"
       "USAGE:\n   cirrova catalog template-register TEMPLATE_ID TEMPLATE_URL\n\n"
       "TEMPLATE_URL points to a URL which hosts the metadata of new template.\n\n"},
      {"service-broker", kBrokerHelp},
  };
  Binary bin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"help", c.command}, std::vector<std::string>{c.command, "-h"},
          std::vector<std::string>{c.command, "--help"}}) {
      auto r = bin.Run(args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, c.help);
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(Help, HelpSwitchStopsTheCommandBeforeItRuns) {
  // It has no routes: it is there to record whatever request reaches it.
  testsupport::FakeServer server;
  Binary bin;
  // Each endpoint variable points at the recording server, so a request sent to any of them would
  // show up in its list.
  for (const char* variable : {"SERVICE_BROKER_ENDPOINT", "CONSOLE_API_ENDPOINT",
                               "BSS_CATALOG_API_ENDPOINT", "RESOURCE_CATALOG_ENDPOINT"}) {
    bin.SetEnv(variable, server.URL().c_str());
  }
  // A target and a token are present, so their absence cannot be what keeps the server's list
  // empty.
  bin.WriteCFConfig(R"({"ConfigVersion": 3, "Target": "https://api.example", "APIVersion": "2",
                        "AccessToken": "bearer x"})");
  auto r = bin.Run({"service-broker", "my-broker", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBrokerHelp);
  EXPECT_TRUE(server.Requests().empty());
}

TEST(Dispatch, UnknownCommandsAndHelpTopics) {
  Binary bin;
  // An unknown command and an unknown help topic end alike: status 3 and the message on standard
  // error alone. The extra word x is not mentioned.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"no-such-command", "x"},
        std::vector<std::string>{"help", "no-such-command"}}) {
    auto r = bin.Run(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No help topic for 'no-such-command'\n");
  }
}

TEST(Dispatch, ApplicationHelpListsEveryCommand) {
  Binary bin;
  auto r = bin.Run({});
  EXPECT_EQ(r.status, 0);
  for (const char* name : {"console-api", "template-registry", "service-broker-delete",
                           "service-metadata-verify", "reload-from-cf"}) {
    EXPECT_NE(r.out.find(name), std::string::npos) << name;
  }
  EXPECT_NE(r.out.find("0.2.8"), std::string::npos);
}

TEST(Dispatch, InvalidUsageFailsWithTheHelpAndStatus2) {
  Binary bin;
  // The required broker name is left out. This failure puts FAILED before the usage line, unlike
  // the rejected flag in the next test, though both end with status 2.
  auto r = bin.Run({"service-broker"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "FAILED\nIncorrect Usage.\n\n" + kBrokerHelp);
  EXPECT_EQ(r.err, "");
}

TEST(Dispatch, RejectedFlagIsAUsageErrorWithoutFailed) {
  Binary bin;
  auto r = bin.Run({"service-broker-delete", "b1", "--no-such-flag"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Incorrect Usage.\n\n" + kDeleteHelp);
}

TEST(Dispatch, OrdinaryErrorPrintsItsTextAndStatus1) {
  Binary bin;
  // Too many arguments is an ordinary failure for this command, not a usage error.
  auto r = bin.Run({"reload-from-cf", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FAILED\nInvalid usage\n\n");
}

TEST(Dispatch, GermanHostLocale) {
  Binary bin;
  bin.WriteHostConfig(R"({"Locale": "de_DE"})");
  auto r = bin.Run({"service-broker"});
  EXPECT_EQ(r.status, 2);
  // rfind with position 0 can match only at the start, so this is a prefix test. The heading is
  // translated while the usage line stays English.
  EXPECT_EQ(r.out.rfind("FEHLGESCHLAGEN\nIncorrect Usage.\n\nNAME:\n   service-broker - ", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("\n\nVERWENDUNG:\n   "), std::string::npos) << r.out;

  r = bin.Run({"help", "service-broker-delete"});
  EXPECT_NE(r.out.find("\nOptionen:\n   -f  "), std::string::npos) << r.out;
}

TEST(Dispatch, ConfigurationErrorEndsTheRunBeforeAnyOutput) {
  Binary bin;
  bin.WriteHostConfig("{ this is not json");
  auto r = bin.Run({"service-broker"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("configuration error: ", 0), 0u) << r.err;
  // The damaged file is left as it was.
  EXPECT_EQ(bin.Home().Read(".cirrova/config.json"), "{ this is not json");
  // A metadata request does not read the configuration for anything but the
  // language, and still answers.
  r = bin.Run({"SendMetadata"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Golden("metadata.json"));
}

TEST(Settings, ColourFollowsTheEnvironmentOverTheHostSetting) {
  // Bold red, with the reset before the line end, so the newline itself is outside the coloured
  // part.
  const std::string red_failed = "\x1b[1;31mFAILED\x1b[0m\n";
  struct Case {
    const char* host;
    const char* env;
    bool coloured;
  };
  // A null env leaves the variable unset and the host's value decides. With both given env wins,
  // in either direction: true with false is plain, false with true is coloured. An empty host
  // value means no colour, and TRUE in capitals does not switch it on.
  const Case cases[] = {
      {"true", nullptr, true},   {"true", "false", false}, {"false", "true", true},
      {"false", nullptr, false}, {"", nullptr, false},     {"", "TRUE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("host=") + c.host + " env=" + (c.env ? c.env : "(unset)"));
    // A new home for each case, so no setting carries over.
    Binary bin;
    bin.WriteHostConfig(std::string(R"({"ColorEnabled": ")") + c.host + "\"}");
    bin.SetEnv("CIRROVA_COLOR", c.env);
    // Without its argument the command prints FAILED first, which is the coloured word looked for.
    auto r = bin.Run({"service-broker"});
    EXPECT_EQ(r.out.rfind(red_failed, 0) == 0, c.coloured) << r.out;
    if (!c.coloured) {
      EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    }
  }
}

TEST(Settings, TraceToAFileRepeatsTheFailure) {
  Binary bin;
  // The capitals matter: the file is read back under this exact path, so on a case-sensitive file
  // system a lowercased name would not be found.
  const std::string trace = (bin.Home().Path() / "Trace.LOG").string();
  // The broker operations chosen without a probe request, so the trace holds
  // the failure alone.
  bin.SetEnv("SERVICE_BROKER_ENDPOINT", "ACE");
  bin.SetEnv("CIRROVA_TRACE", trace.c_str());
  auto r = bin.Run({"service-broker"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
  // The trace takes the failure lines but not the help text that follows them on standard output.
  EXPECT_EQ(testsupport::ReadFile(trace), "FAILED\nIncorrect Usage.\n");
  // Appended, never truncated.
  bin.Run({"service-broker"});
  EXPECT_EQ(testsupport::ReadFile(trace), "FAILED\nIncorrect Usage.\nFAILED\nIncorrect Usage.\n");

  // The value true means standard error, not a file of that name.
  bin.SetEnv("CIRROVA_TRACE", "true");
  r = bin.Run({"service-broker"});
  EXPECT_EQ(r.err, "FAILED\nIncorrect Usage.\n");
}

// Standard output is written in blocks into a file or pipe, but never held
// back across a write to standard error or a wait on the network: in one
// file the two streams read in the order they were written, and a progress
// line is there even when the run is then killed.
TEST(Output, StreamsKeepTheirOrderAndProgressIsOutBeforeAWait) {
  using testsupport::RecordedRequest;
  using testsupport::Reply;
  Binary bin;
  testsupport::FakeServer server;
  LogIn(bin, server.URL());
  bin.SetEnv("SERVICE_BROKER_ENDPOINT", "BSS");
  bin.SetEnv("CIRROVA_TRACE", "true");
  server.Fallback([](const RecordedRequest&) { return Reply{200, {}, R"({"name":"b"})"}; });
  // The shell points its standard error at its standard output before starting the binary, so both
  // streams share one destination and their order can be compared. The environment is read at the
  // call, so a later SetEnv takes effect; PATH is added to the copy for sleep.
  auto both = [&](const std::string& command) {
    auto env = bin.Env();
    env["PATH"] = "/usr/bin:/bin";
    return testsupport::RunProcess(
        "/bin/sh", {"-c", "exec 2>&1; " + std::string(OFFERWRIGHT_BIN) + " " + command},
        {.env = env, .input = ""});
  };
  auto r = both("service-broker b");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind("Getting the info of service broker 'b'...\n\nREQUEST: ", 0), 0u) << r.out;
  // A missing RESPONSE gives npos, which is never the smaller value, so the check fails then too.
  EXPECT_LT(r.out.find("RESPONSE: "), r.out.find("OK\n"));

  // A page that takes long to come: the run is stopped while it waits.
  bin.SetEnv("CIRROVA_TRACE", nullptr);
  server.Fallback([](const RecordedRequest&) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return Reply{200, {}, R"({"resources":[]})"};
  });
  // The kill comes 0.5 s after the start and the answer would take 2 s, so the run ends while
  // waiting; $! names the process started in the background.
  r = both("service-offerings & sleep 0.5; kill $!; wait");
  // Just the progress line: neither OK nor a listing was reached, and nothing was lost in a
  // buffer.
  EXPECT_EQ(r.out, "Listing Cirrova public service offerings...\n");
}

}  // namespace
}  // namespace e2e
