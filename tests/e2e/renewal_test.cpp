// The token renewal against the sandbox's token services when they fail:
// "Login expired" only where the service refused the renewal; every other
// failure named with its token service and its cause; passing faults sent
// again; the renewal traced with every secret masked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/common/base64.h"
#include "sdk/json/value.h"
#include "tests/e2e/binary.h"
#include "tests/e2e/sandbox.h"

namespace e2e {
namespace {

const std::string kExpired = "Login expired. Use 'cv login' to relogin and try again.\n";

struct Run {
  testsupport::ProcessResult result;
  std::string port;
};

// `args` against a sandbox whose stored access tokens are expired, started
// with `sandbox_args` more; `prepare` may change the home first.
Run renew(const std::vector<std::string>& sandbox_args, const std::vector<std::string>& args,
          const std::function<void(Binary&)>& prepare = {}) {
  Binary bin;
  std::vector<std::string> all = {"--expired-login"};
  all.insert(all.end(), sandbox_args.begin(), sandbox_args.end());
  Sandbox sandbox(bin.Home().Path().string(), all);
  EXPECT_TRUE(sandbox.ok());
  bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
  bin.SetEnv("OFFERWRIGHT_RETRY_BACKOFF_MS", "20");
  if (prepare) prepare(bin);
  return {bin.Run(args), sandbox.port()};
}

const std::vector<std::string> kOfferings = {"service-offerings"};
const std::vector<std::string> kVerify = {"service-metadata-verify", "--service", "consistent-db"};

TEST(Renewal, AFailureThatIsNoRefusalNamesItsCause) {
  struct Case {
    std::string fault;
    std::vector<std::string> args;
    std::string service;  // the token service's address after the port
    std::string cause;
  };
  const std::string uaa = "/oauth/token", iam = "/identity/token";
  const Case cases[] = {
      {"/oauth/token=status:503", kOfferings, uaa,
       "the server answered 503 Service Unavailable (server_error: Fault injected by the "
       "sandbox: status 503)"},
      {"/oauth/token=status:500", kOfferings, uaa,
       "the server answered 500 Internal Server Error (server_error: Fault injected by the "
       "sandbox: status 500)"},
      {"/oauth/token=reset", kOfferings, uaa,
       "the server reset the connection without answering (the request may have been carried "
       "out)"},
      {"/identity/token=status:502", kVerify, iam,
       "the server answered 502 Bad Gateway (CVNIM9502E: Fault injected by the sandbox: status "
       "502)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    auto [r, port] = renew({"--fault", c.fault}, c.args);
    EXPECT_EQ(r.status, 1);
    const std::string text = "FAILED\nCould not renew the login at http://" +
                             (c.service == uaa ? std::string("uaa") : std::string("iam")) +
                             ".localhost:" + port + c.service + ": " + c.cause + "\n\n";
    EXPECT_TRUE(r.out.ends_with(text)) << r.out;
    EXPECT_EQ(r.out.find("Login expired"), std::string::npos);
  }
  // An answer that is not JSON.
  auto [r, port] = renew({"--fault", "/oauth/token=badjson"}, kOfferings);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("FAILED\nCould not renew the login at http://uaa.localhost:" + port +
                       "/oauth/token: the answer is not valid JSON: "),
            std::string::npos)
      << r.out;
}

TEST(Renewal, APassingFaultIsSentAgain) {
  auto clean = renew({}, kOfferings).result;
  ASSERT_EQ(clean.status, 0) << clean.out;
  for (const char* fault : {"/oauth/token=status:503@2", "/oauth/token=status:429@2"}) {
    SCOPED_TRACE(fault);
    auto [r, port] = renew({"--fault", fault}, kOfferings);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, clean.out);
  }
  auto iam = renew({"--fault", "/identity/token=status:504@2"}, kVerify).result;
  EXPECT_EQ(iam.status, 0) << iam.out;
}

TEST(Renewal, ARefusalStillSaysTheLoginExpired) {
  // Refresh tokens the token services do not know.
  auto forget = [](Binary& bin) {
    for (const char* file : {".cirrova/.cf/config.json", ".cirrova/config.json"}) {
      std::string text = bin.Home().Read(file);
      for (const char* key : {"\"RefreshToken\": \"", "\"IAMRefreshToken\": \""}) {
        size_t at = text.find(key);
        if (at != std::string::npos) text.insert(at + std::string(key).size(), "x");
      }
      bin.Home().Write(file, text);
    }
  };
  auto uaa = renew({}, kOfferings, forget).result;
  EXPECT_EQ(uaa.status, 1);
  EXPECT_TRUE(uaa.out.ends_with("FAILED\n" + kExpired + "\n\n")) << uaa.out;
  auto iam = renew({}, kVerify, forget).result;
  EXPECT_EQ(iam.status, 1);
  EXPECT_TRUE(iam.out.ends_with("FAILED\n" + kExpired + "\n\n")) << iam.out;
  // IAM refusing the client: the hint on the client secret follows.
  auto wrong_secret = renew({}, kVerify, [](Binary& bin) {
                        bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "not-the-secret");
                      }).result;
  EXPECT_EQ(wrong_secret.status, 1);
  EXPECT_TRUE(wrong_secret.out.ends_with(
      "FAILED\n" + kExpired +
      "The IAM token service refused the client: OFFERWRIGHT_IAM_CLIENT_SECRET must be the IAM "
      "client secret issued for the CLI client.\n\n\n"))
      << wrong_secret.out;
}

std::string field(const std::string& json, const char* key) {
  auto value = sdk::json::Parse(json);
  if (!value || !value->IsObject()) return "";
  const auto* found = value->AsObject().Find(key);
  return found != nullptr && found->IsString() ? found->AsString() : "";
}

// Both renewals show in the trace as POSTs with their answers; no secret the
// run knew or learnt is in it.
TEST(Renewal, TheRenewalIsTracedWithItsSecretsMasked) {
  std::vector<std::string> secrets = {"sandbox-secret", sdk::Base64Encode("cv:sandbox-secret")};
  std::string trace;
  for (const auto& args : {kOfferings, kVerify}) {
    Binary bin;
    Sandbox sandbox(bin.Home().Path().string(), {"--expired-login"});
    ASSERT_TRUE(sandbox.ok());
    bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
    bin.SetEnv("CIRROVA_TRACE", "true");
    auto known = [&] {
      std::string cf = bin.Home().Read(".cirrova/.cf/config.json");
      std::string cv = bin.Home().Read(".cirrova/config.json");
      for (std::string value : {field(cf, "AccessToken"), field(cf, "RefreshToken"),
                                field(cv, "IAMToken"), field(cv, "IAMRefreshToken")}) {
        // Stored with their type; the token itself is the secret.
        if (size_t space = value.find(' '); space != std::string::npos) value.erase(0, space + 1);
        if (!value.empty()) secrets.push_back(value);
      }
    };
    known();
    auto r = bin.Run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    known();  // the renewed tokens
    trace += r.err;
  }
  EXPECT_NE(trace.find("POST /oauth/token HTTP/1.1"), std::string::npos) << trace;
  EXPECT_NE(trace.find("POST /identity/token HTTP/1.1"), std::string::npos) << trace;
  EXPECT_NE(trace.find("refresh_token=[PRIVATE DATA HIDDEN]"), std::string::npos);
  EXPECT_NE(trace.find("\"access_token\":\"[PRIVATE DATA HIDDEN]\""), std::string::npos);
  EXPECT_GE(secrets.size(), 10u);
  for (const auto& secret : secrets) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace e2e
