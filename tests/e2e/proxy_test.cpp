// Proxies from the environment, against a real proxy (tinyproxy on loopback,
// started here with its own configuration): plain HTTP requests go through it
// (token refresh included), HTTPS through a CONNECT tunnel, and no_proxy is
// honoured. Loopback names are never proxied, so the platform is given the
// name platform.test: the plug-in and the proxy each run in a private mount
// namespace whose /etc/hosts names it 127.0.0.1, where the loopback server
// listens.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/support/background.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

// The wrapper script calls `mount` by its bare name, so the commands it runs need a PATH that
// covers the system directories. Both the probe in SetUp and Run pass this one.
const char* const kPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Looks through a fixed list of directories, not PATH, and gives the first match that may be
// executed. An empty result lets SetUp skip rather than fail.
std::optional<std::string> findProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/bin"}) {
    std::filesystem::path path = std::filesystem::path(dir) / name;
    if (::access(path.c_str(), X_OK) == 0) return path.string();
  }
  return std::nullopt;
}

// A port that was free a moment ago (tinyproxy cannot be given port 0).
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  // Binding with port 0 left in the address makes the kernel pick a port, which getsockname then
  // reads back. If either call fails the port stays 0, the value SetUp asserts against.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Tries one TCP connection to the port on loopback and closes it without sending anything. SetUp
// uses it as the sign that the proxy is listening.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

// One entry per recorded request, such as "POST /reload". Comparing the whole vector checks order
// and number as well as the targets, so an extra or repeated request fails the test.
std::vector<std::string> targets(const FakeServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.Requests()) out.push_back(r.method + " " + r.target);
  return out;
}

// The UAA answer of a refresh.
const Reply kUAAToken{
    200, {}, R"({"access_token":"fresh","token_type":"bearer","refresh_token":"fresh-refresh"})"};

// Fixture that gives each test its own proxy process, port, log and hosts file. SetUp skips the
// test where the machine lacks the tools or the rights for it, but fails it when a proxy that
// should run does not come up.
class Proxy : public testing::Test {
 protected:
  void SetUp() override {
    auto unshare = findProgram("unshare");
    auto tinyproxy = findProgram("tinyproxy");
    // GTEST_SKIP returns from SetUp and the test body is not run, yet TearDown still is. Anything
    // TearDown touches must therefore cope with a SetUp that stopped here.
    if (!unshare || !findProgram("mount")) GTEST_SKIP() << "unshare or mount is not installed";
    if (!tinyproxy) GTEST_SKIP() << "tinyproxy is not installed (scripts/bootstrap installs it)";
    unshare_ = *unshare;

    // This file hides the whole of /etc/hosts inside the namespace, so localhost has to be listed
    // again beside the platform's name.
    dir_.Write("hosts", "127.0.0.1 localhost\n127.0.0.1 platform.test\n");
    // The script ends with 125 if the mount fails, so the command never runs with the ordinary
    // hosts file. Its `exec` replaces the shell, which makes the exit status the command's own.
    wrapper_ = dir_.Write("with_hosts.sh",
                          "# Runs a command with the hosts file given first over /etc/hosts.\n"
                          "hosts=$1; shift\n"
                          "mount --bind \"$hosts\" /etc/hosts || exit 125\n"
                          "exec \"$@\"\n")
                   .string();
    // A private mount namespace: plainly as root, else as root of a new user
    // namespace.
    std::vector<std::vector<std::string>> choices;
    // Root tries the plain mount namespace first and falls back to the user namespace if that is
    // refused. Other users have only the second choice.
    if (::geteuid() == 0) choices.push_back({"-m"});
    choices.push_back({"-r", "-m"});
    std::string refusals;
    for (const auto& flags : choices) {
      // The probe goes through the same wrapper as the real commands and prints the hosts file it
      // sees. Status 0 alone is not enough: the platform's name must be in the output, which shows
      // that the bind mount took effect.
      auto probe =
          testsupport::RunProcess(unshare_, wrapped(flags, {"/bin/cat", "/etc/hosts"}),
                                  {.env = {{"PATH", kPath}}, .input = "", .timeout_seconds = 10});
      if (probe.status == 0 && probe.out.find("platform.test") != std::string::npos) {
        flags_ = flags;
        break;
      }
      // Each failed choice is kept for the skip message, in the form " [unshare -r -m: status 1,
      // ...]".
      refusals += " [unshare " + flags[0] + (flags.size() > 1 ? " " + flags[1] : "") + ": status " +
                  std::to_string(probe.status) + ", " + probe.err + "]";
    }
    // Every choice holds at least one flag, so an empty flags_ means that no choice passed the
    // probe.
    if (flags_.empty()) {
      GTEST_SKIP() << "cannot give the proxy and the plug-in their own /etc/hosts in a private "
                      "mount namespace:"
                   << refusals;
    }

    port_ = freePort();
    ASSERT_NE(port_, 0);
    log_ = (dir_.Path() / "tinyproxy.log").string();
    // Two settings carry the tests' evidence: ViaProxyName puts the word "tinyproxy" in the Via
    // header of relayed requests, and LogLevel Connect with LogFile records the request lines that
    // ProxyLog is searched for.
    auto config = dir_.Write("tinyproxy.conf", "Port " + std::to_string(port_) +
                                                   "\n"
                                                   "Listen 127.0.0.1\n"
                                                   "Timeout 30\n"
                                                   "MaxClients 20\n"
                                                   "Allow 127.0.0.1\n"
                                                   "ViaProxyName \"tinyproxy\"\n"
                                                   "LogFile \"" +
                                                   log_ +
                                                   "\"\n"
                                                   "LogLevel Connect\n");
    proxy_.emplace(unshare_, wrapped(flags_, {*tinyproxy, "-d", "-c", config.string()}));
    // Polls every 20 ms for up to 10 seconds. The loop ends on success or on timeout alike, so the
    // assertion after it connects once more to tell them apart.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(accepts(port_)) << "tinyproxy did not start: " << proxy_->Output();
  }

  void TearDown() override {
    // Empty when SetUp skipped or failed before starting the proxy.
    if (proxy_) proxy_->Stop();
  }

  // Builds the arguments for unshare. Flags {"-r", "-m"} with {"/bin/cat", "/etc/hosts"} become:
  // -r -m -- /bin/sh, the script, the hosts file, /bin/cat /etc/hosts. The "--" ends unshare's own
  // options, so later ones such as tinyproxy's "-d" are left to the command. The script and the
  // hosts file must have been written before the result is run.
  std::vector<std::string> wrapped(const std::vector<std::string>& flags,
                                   const std::vector<std::string>& command) const {
    std::vector<std::string> args = flags;
    args.insert(args.end(), {"--", "/bin/sh", wrapper_, (dir_.Path() / "hosts").string()});
    args.insert(args.end(), command.begin(), command.end());
    return args;
  }

  // Runs the plug-in inside its own namespace with the platform name.
  testsupport::ProcessResult Run(const Binary& bin, const std::vector<std::string>& args) const {
    std::vector<std::string> command{OFFERWRIGHT_BIN};
    command.insert(command.end(), args.begin(), args.end());
    // A copy, so the PATH set for the wrapper does not change the environment kept in `bin`.
    auto env = bin.Env();
    env["PATH"] = kPath;
    return testsupport::RunProcess(unshare_, wrapped(flags_, command),
                                   {.env = env, .input = "", .timeout_seconds = 60});
  }

  std::string ProxyURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string ProxyLog() const { return testsupport::ReadFile(log_); }
  static std::string Platform(const FakeServer& server, const std::string& scheme) {
    return scheme + "://platform.test:" + std::to_string(server.Port());
  }

  // Sets up the answers for one template-registry run and one reload-from-cf run. With
  // refresh_first the registry answers 401 once, which forces a POST to /oauth/token and a repeat:
  // five requests in all instead of three.
  void ServeTemplatesAndReload(FakeServer& server, bool refresh_first) {
    const Reply registry{200, {}, R"({"t1":"https://templates.example/t1.json"})"};
    if (refresh_first) {
      server.Sequence("GET", "/rest/templates/registry", {{401, {}, ""}, registry});
      server.Route("POST", "/oauth/token", kUAAToken);
    } else {
      server.Route("GET", "/rest/templates/registry", registry);
    }
    server.Route("GET", "/api/v1/svc:1", {200, {}, R"({"id":"svc:1","name":"mailer"})"});
    server.Route("POST", "/reload", {200, {}, ""});
  }

  // Declared before proxy_ and so destroyed after it: the proxy's configuration and log outlive
  // the process that uses them.
  testsupport::TempDir dir_;
  std::string unshare_;
  std::string wrapper_;
  std::vector<std::string> flags_;
  int port_ = 0;
  std::string log_;
  std::optional<testsupport::BackgroundProcess> proxy_;
};

TEST_F(Proxy, PlainHTTPRequestsGoThroughTheProxy) {
  FakeServer server;
  ServeTemplatesAndReload(server, /*refresh_first=*/true);
  Binary bin;
  const std::string platform = Platform(server, "http");
  LogIn(bin, platform);
  bin.SetEnv("http_proxy", ProxyURL().c_str());
  bin.SetEnv("https_proxy", ProxyURL().c_str());

  auto templates = Run(bin, {"template-registry"});
  EXPECT_EQ(templates.status, 0) << templates.out << templates.err;
  EXPECT_NE(templates.out.find("t1"), std::string::npos) << templates.out;
  auto reload = Run(bin, {"reload-from-cf", "svc:1"});
  EXPECT_EQ(reload.status, 0) << reload.out << reload.err;

  // The first three requests come from template-registry (refused, renewed, repeated), the last
  // two from reload-from-cf. "%2A" is an encoded "*".
  EXPECT_EQ(targets(server), (std::vector<std::string>{
                                 "GET /rest/templates/registry",
                                 "POST /oauth/token",
                                 "GET /rest/templates/registry",
                                 "GET /api/v1/svc:1?depth=0&include=%2A",
                                 "POST /reload",
                             }));
  // Every request, the token refresh too, was relayed by the proxy.
  for (const auto& request : server.Requests()) {
    EXPECT_NE(request.Header("Via").find("tinyproxy"), std::string::npos)
        << request.method << " " << request.target;
  }
  std::string log = ProxyLog();
  // A client hands a proxy the full URL of a plain HTTP request, so the logged lines hold scheme,
  // host and port where the server saw only a path.
  for (const std::string& line : {"GET " + platform + "/rest/templates/registry HTTP/1.1",
                                  "POST " + platform + "/oauth/token HTTP/1.1",
                                  "GET " + platform + "/api/v1/svc:1?depth=0&include=%2A HTTP/1.1",
                                  "POST " + platform + "/reload HTTP/1.1"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(Proxy, HTTPSGoesThroughAConnectTunnel) {
  auto server = FakeServer::Https();
  ServeTemplatesAndReload(*server, /*refresh_first=*/false);
  Binary bin;
  LogIn(bin, Platform(*server, "https"), {.ssl_disabled = true});
  // Only https_proxy is set here, so the tunnel can come from no other variable.
  bin.SetEnv("https_proxy", ProxyURL().c_str());

  auto templates = Run(bin, {"template-registry"});
  EXPECT_EQ(templates.status, 0) << templates.out << templates.err;
  auto reload = Run(bin, {"reload-from-cf", "svc:1"});
  EXPECT_EQ(reload.status, 0) << reload.out << reload.err;

  EXPECT_EQ(targets(*server), (std::vector<std::string>{
                                  "GET /rest/templates/registry",
                                  "GET /api/v1/svc:1?depth=0&include=%2A",
                                  "POST /reload",
                              }));
  // The proxy saw only the tunnel: the requests inside it are its business
  // no more (no Via), and each run opened one.
  for (const auto& request : server->Requests()) EXPECT_FALSE(request.HasHeader("Via"));
  std::string log = ProxyLog();
  std::string connect = "CONNECT platform.test:" + std::to_string(server->Port()) + " HTTP/1.1";
  size_t tunnels = 0;
  // Searching on from at + 1 steps past the match just counted. The total of 2 for three requests
  // means that the look-up and the reload of the second run shared one tunnel.
  for (size_t at = log.find(connect); at != std::string::npos; at = log.find(connect, at + 1)) {
    ++tunnels;
  }
  EXPECT_EQ(tunnels, 2u) << log;
}

TEST_F(Proxy, NoProxyAndLoopbackHostsAreReachedDirectly) {
  struct Case {
    const char* name;
    const char* variable;  // besides http_proxy and https_proxy
    const char* value;
    bool loopback_address;  // the platform at 127.0.0.1 instead of platform.test
  };
  // The first three cases exempt the name by exact match, as one item of a list, and by suffix:
  // ".test" covers platform.test. The last sets no exemption, so the address alone must keep the
  // proxy out.
  const Case cases[] = {
      {"no_proxy names the host", "no_proxy", "platform.test", false},
      {"NO_PROXY lists it among others", "NO_PROXY", "localhost,platform.test", false},
      {"no_proxy by its domain", "no_proxy", ".test", false},
      {"a loopback address never goes through a proxy", nullptr, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    ServeTemplatesAndReload(server, /*refresh_first=*/true);
    Binary bin;
    LogIn(bin, c.loopback_address ? server.URL() : Platform(server, "http"));
    bin.SetEnv("http_proxy", ProxyURL().c_str());
    bin.SetEnv("https_proxy", ProxyURL().c_str());
    if (c.variable) bin.SetEnv(c.variable, c.value);

    auto templates = Run(bin, {"template-registry"});
    EXPECT_EQ(templates.status, 0) << templates.out << templates.err;
    auto reload = Run(bin, {"reload-from-cf", "svc:1"});
    EXPECT_EQ(reload.status, 0) << reload.out << reload.err;

    // Without this count the loop below would pass on no requests at all, for example if the
    // plug-in had failed to reach the server.
    EXPECT_EQ(server.Requests().size(), 5u);
    for (const auto& request : server.Requests()) {
      EXPECT_FALSE(request.HasHeader("Via")) << request.method << " " << request.target;
    }
    // All cases share one proxy and one log, so the search is for the port of this case's server.
    EXPECT_EQ(ProxyLog().find(":" + std::to_string(server.Port())), std::string::npos)
        << ProxyLog();
  }
}

}  // namespace
}  // namespace e2e
