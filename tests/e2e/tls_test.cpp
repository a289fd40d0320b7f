// Certificate checks against a real TLS peer (openssl s_server with a
// self-signed certificate): on unless the user turned them off.
#include <gtest/gtest.h>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/support/background.h"

namespace e2e {
namespace {

class SelfSignedServer : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveProgram("openssl")) GTEST_SKIP() << "openssl is not installed";
    auto made = testsupport::RunProcess(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key(), "-out", cert(), "-subj",
         "/CN=127.0.0.1", "-days", "1"},
        {.env = {{"PATH", "/usr/bin:/bin"}}, .input = "", .timeout_seconds = 60});
    ASSERT_EQ(made.status, 0) << made.err;
    server_.emplace("openssl", std::vector<std::string>{"s_server", "-accept", "127.0.0.1:0",
                                                        "-cert", cert(), "-key", key(), "-www"});
    auto line = server_->WaitForLine([](const std::string& l) { return l.starts_with("ACCEPT "); },
                                     std::chrono::seconds(10));
    ASSERT_TRUE(line) << server_->Output();
    url_ = "https://" + line->substr(7);
  }
  std::string key() const { return (dir_.Path() / "key.pem").string(); }
  std::string cert() const { return (dir_.Path() / "cert.pem").string(); }

  testsupport::TempDir dir_;
  std::optional<testsupport::BackgroundProcess> server_;
  std::string url_;
};

TEST_F(SelfSignedServer, ConsoleAPIChecksTheCertificateUnlessToldToSkip) {
  Binary bin;
  auto checked = bin.Run({"console-api", url_});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("FAILED\n"), std::string::npos);
  EXPECT_NE(checked.out.find("certificate"), std::string::npos) << checked.out;
  EXPECT_EQ(bin.Home().Read(".cirrova/plugins/offerwright/config.json").find(url_),
            std::string::npos);

  auto skipped = bin.Run({"console-api", url_, "--skip-ssl-validation"});
  EXPECT_EQ(skipped.status, 0) << skipped.out;
  EXPECT_NE(bin.Home().Read(".cirrova/plugins/offerwright/config.json").find(url_),
            std::string::npos);
}

// A command of the console client: certificates checked while the host's
// SSL checks are on (the certificate error, nothing sent), skipped when the
// host file turns them off (the exchange happens: s_server's status page is
// no JSON answer, so the failure is about the answer, not the certificate).
TEST_F(SelfSignedServer, ConsoleCommandsFollowTheHostSSLSetting) {
  for (bool ssl_disabled : {false, true}) {
    SCOPED_TRACE(ssl_disabled ? "SSL checks off" : "SSL checks on");
    Binary bin;
    LogIn(bin, "https://api.example.test", {.ssl_disabled = ssl_disabled});
    bin.SetEnv("CONSOLE_API_ENDPOINT", url_.c_str());
    auto r = bin.Run({"template-registry"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("certificate") != std::string::npos, !ssl_disabled) << r.out;
    if (ssl_disabled) {
      EXPECT_NE(r.out.find("not valid JSON"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace e2e
