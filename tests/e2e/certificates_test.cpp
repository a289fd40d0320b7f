// Certificates on a platform with a private certificate authority: the
// sandbox serving HTTPS with its own certificate, host files that check
// certificates. What the host trusts (SSL_CERT_FILE, SSL_CERT_DIR) the
// plug-in trusts, its token renewal included; an untrusted certificate is
// named with a hint; the console endpoint's --skip-ssl-validation covers that
// host alone; a server that never finishes the handshake is given up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/binary.h"
#include "tests/e2e/sandbox.h"
#include "tests/support/background.h"

namespace e2e {
namespace {

std::string hint(const std::string& host) {
  return "The certificate of " + host +
         " is not trusted. A private certificate authority can be trusted with SSL_CERT_FILE or "
         "SSL_CERT_DIR; --skip-ssl-validation turns the checks off for the console endpoint "
         "only.";
}

// A logged-in home of a sandbox serving HTTPS; `cert` holds its certificate.
class PrivateAuthority : public testing::Test {
 protected:
  void Start(std::vector<std::string> args, bool host_checks = true) {
    args.insert(args.end(), {"--tls", "--cert-out", cert()});
    sandbox_.emplace(bin_.Home().Path().string(), args);
    ASSERT_TRUE(sandbox_->ok());
    bin_.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
    if (host_checks) {
      // The sandbox writes host files that do not check certificates.
      std::string cf = bin_.Home().Read(".cirrova/.cf/config.json");
      size_t at = cf.find("\"SSLDisabled\": true");
      ASSERT_NE(at, std::string::npos) << cf;
      cf.replace(at, 19, "\"SSLDisabled\": false");
      bin_.WriteCFConfig(cf);
    }
  }
  std::string cert() const { return (bin_.Home().Path() / "cert.pem").string(); }
  std::string port() const { return sandbox_->port(); }

  Binary bin_;
  std::optional<Sandbox> sandbox_;
};

TEST_F(PrivateAuthority, TrustedThroughTheHostsCertificateSettings) {
  Start({});
  auto untrusted = bin_.Run({"service-offerings"});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_EQ(untrusted.out.rfind("Listing Cirrova public service offerings...\nFAILED\nGet \"", 0),
            0u)
      << untrusted.out;
  EXPECT_NE(untrusted.out.find("SSL certificate problem"), std::string::npos) << untrusted.out;
  EXPECT_TRUE(untrusted.out.ends_with("\n" + hint("console.localhost") + "\n\n")) << untrusted.out;

  bin_.SetEnv("SSL_CERT_FILE", cert().c_str());
  auto by_file = bin_.Run({"service-offerings"});
  EXPECT_EQ(by_file.status, 0) << by_file.out;
  EXPECT_NE(by_file.out.find("sandbox-offering-001"), std::string::npos);

  // A directory of hashed certificates, one of several named.
  bin_.SetEnv("SSL_CERT_FILE", nullptr);
  auto dir = bin_.Home().Path() / "certs";
  std::filesystem::create_directory(dir);
  std::filesystem::copy_file(cert(), dir / "sandbox.pem");
  auto hashed = testsupport::RunProcess("/usr/bin/openssl", {"rehash", dir.string()},
                                        {.env = {{"PATH", "/usr/bin:/bin"}}, .input = ""});
  ASSERT_EQ(hashed.status, 0) << hashed.out << hashed.err;
  std::string dirs = (bin_.Home().Path() / "none").string() + ":" + dir.string();
  bin_.SetEnv("SSL_CERT_DIR", dirs.c_str());
  auto by_dir = bin_.Run({"service-offerings"});
  EXPECT_EQ(by_dir.status, 0) << by_dir.out;
  EXPECT_EQ(by_dir.out, by_file.out);
}

TEST_F(PrivateAuthority, TheRenewalTrustsTheSameCertificates) {
  Start({"--expired-login"});
  const std::string before = bin_.Home().Read(".cirrova/.cf/config.json");
  bin_.SetEnv("SSL_CERT_FILE", cert().c_str());
  auto renewed = bin_.Run({"service-offerings"});
  EXPECT_EQ(renewed.status, 0) << renewed.out;
  EXPECT_NE(bin_.Home().Read(".cirrova/.cf/config.json"), before);
}

// The console unchecked (the host's own setting), the renewal checked: its
// failure names the token service, the certificate problem and the hint.
TEST_F(PrivateAuthority, AnUntrustedTokenServiceIsNamed) {
  Start({"--expired-login"}, /*host_checks=*/false);
  auto r = bin_.Run({"service-offerings"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("Login expired"), std::string::npos) << r.out;
  const std::string head =
      "Listing Cirrova public service offerings...\nFAILED\nCould not renew the login at "
      "https://uaa.localhost:" +
      port() + "/oauth/token: SSL certificate problem: ";
  EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n" + hint("uaa.localhost") + "\n\n")) << r.out;
}

// --skip-ssl-validation given with the console endpoint: the console is
// reached unchecked, the BSS host on the same platform is still checked.
TEST_F(PrivateAuthority, SkippingCoversTheConsoleHostAlone) {
  Start({});
  const std::string console = "https://console.localhost:" + port();
  auto set = bin_.Run({"console-api", console, "--skip-ssl-validation"});
  ASSERT_EQ(set.status, 0) << set.out;
  auto offerings = bin_.Run({"service-offerings"});
  EXPECT_EQ(offerings.status, 0) << offerings.out;

  bin_.SetEnv("SERVICE_BROKER_ENDPOINT", "BSS");
  auto broker = bin_.Run({"service-broker", "sandbox-cf-broker"});
  EXPECT_EQ(broker.status, 1);
  EXPECT_NE(broker.out.find("SSL certificate problem"), std::string::npos) << broker.out;
  EXPECT_TRUE(broker.out.ends_with("\n" + hint("provision-catalog.localhost") + "\n\n"))
      << broker.out;
}

// A listener on 127.0.0.1 that accepts connections and never says a word.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;  // the kernel completes the connections; nobody reads them
  uint16_t port_ = 0;
};

TEST(Handshake, AServerThatNeverAnswersTheHandshakeIsGivenUp) {
  SilentListener silent;
  Binary bin;
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port());
  auto start = std::chrono::steady_clock::now();
  auto r = bin.Run({"console-api", url});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Setting console api endpoint to " + url + "...\nFAILED\nGet \"" + url +
                       "\": the TLS handshake did not finish within 10 s\n\n");
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_LT(took, std::chrono::seconds(15));
}

// A console endpoint typed without a scheme is tried with https; a plain
// HTTP sandbox answers the handshake with 400 and closes, and the run ends
// at once.
TEST(Handshake, APlainServerAnswersAHandshakeAtOnce) {
  Binary bin;
  Sandbox sandbox(bin.Home().Path().string(), {});
  ASSERT_TRUE(sandbox.ok());
  auto start = std::chrono::steady_clock::now();
  auto r = bin.Run({"console-api", "console.localhost:" + sandbox.port()});
  EXPECT_EQ(r.status, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(r.out.find("FAILED\nGet \"https://console.localhost:" + sandbox.port() + "\": "),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace e2e
