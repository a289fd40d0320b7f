// Servers that try to get what is not theirs, or to hold a run: a redirect
// to a second server that records all it receives, answers without end or
// in a trickle, token services that answer what no token holds, host and
// trace paths that lead elsewhere. The tokens and passwords planted here must
// never reach the second server, a redirected change is never reported as
// done, and every answer has a limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/e2e/raw_server.h"
#include "tests/e2e/received.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

using testsupport::FakeServer;
using testsupport::RecordedRequest;
using testsupport::Reply;

namespace fs = std::filesystem;

// The secrets of the host files and of the client settings: each holds
// "zq", which nothing else sent holds.
const LoginOptions kSecrets{.uaa_token = "bearer zqUAAzq",
                            .uaa_refresh_token = "zqUAArefreshzq",
                            .iam_token = "Bearer zqIAMzq",
                            .iam_refresh_token = "zqIAMrefreshzq"};

class HostilePeers : public testing::Test {
 protected:
  HostilePeers() {
    LogIn(bin_, first_.URL(), kSecrets);
    bin_.SetEnv("OFFERWRIGHT_UAA_CLIENT_SECRET", "zqUAAsecretzq");
    bin_.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "zqIAMsecretzq");
    bin_.SetEnv("OFFERWRIGHT_RETRY_BACKOFF_MS", "0");
    second_.Fallback([](const RecordedRequest&) {
      return Reply{200,
                   {{"Content-Type", "application/json"}},
                   R"({"access_token":"NEWTOKEN","token_type":"bearer","refresh_token":"r",)"
                   R"("AccessToken":"bearer NEWTOKEN"})"};
    });
  }

  std::string CFFile() const { return bin_.Home().Read(".cirrova/.cf/config.json"); }
  std::string HostFile() const { return bin_.Home().Read(".cirrova/config.json"); }

  // Nothing secret reached the second server.
  void ExpectNoSecretAt(const FakeServer& server) const {
    std::string got = Received(server);
    EXPECT_FALSE(Contains(got, "zq")) << got;
    EXPECT_FALSE(Contains(got, "Basic")) << got;
  }

  Reply redirect(int status, const std::string& to) const {
    return Reply{status, {{"Location", to}}, ""};
  }

  FakeServer first_, second_;
  Binary bin_;
};

// ---- credentials and bodies stay with their origin ----

TEST_F(HostilePeers, AReadLedToAnotherPortCarriesNoToken) {
  first_.Route("GET", "/rest/templates/registry",
               redirect(302, second_.URL() + "/rest/templates/registry"));
  first_.Route("GET", "/api/v1", redirect(307, second_.URL() + "/api/v1?include=%2A"));
  auto r = bin_.Run({"template-registry"});
  EXPECT_EQ(r.status, 0) << r.out;
  r = bin_.Run({"service-metadata-verify", "--service", "svc"});
  ASSERT_GE(second_.Requests().size(), 2u) << Received(second_);
  ExpectNoSecretAt(second_);
  EXPECT_EQ(second_.Requests()[0].Header("Authorization"), "");
}

TEST_F(HostilePeers, TokenRequestsFollowNoRedirectAndStoreNothing) {
  const std::string cf = CFFile(), host = HostFile();
  // The stored tokens are refused, and the token services send the renewal
  // on to the second server.
  first_.Route("GET", "/rest/templates/registry", {401, {}, R"({"message":"expired"})"});
  first_.Route("GET", "/api/v1", {401, {}, R"({"message":"expired"})"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string token_path;
    int status;
  };
  const Case cases[] = {
      {"UAA, 307", {"template-registry"}, "/oauth/token", 307},
      {"UAA, 302", {"template-registry"}, "/oauth/token", 302},
      {"IAM, 308", {"service-metadata-verify", "--service", "svc"}, "/identity/token", 308},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    first_.Route("POST", c.token_path, redirect(c.status, second_.URL() + c.token_path));
    first_.ClearRequests();
    auto r = bin_.Run(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    // The renewal was asked for, where the host files say.
    EXPECT_EQ(first_.Requests().back().path, c.token_path);
  }
  EXPECT_TRUE(second_.Requests().empty()) << Received(second_);
  EXPECT_EQ(CFFile(), cf);
  EXPECT_EQ(HostFile(), host);
}

TEST_F(HostilePeers, A401FromAnotherOriginSpendsNoRenewal) {
  first_.Route("GET", "/rest/templates/registry",
               redirect(302, second_.URL() + "/rest/templates/registry"));
  second_.Route("GET", "/rest/templates/registry", {401, {}, R"({"message":"who are you"})"});
  auto r = bin_.Run({"template-registry"});
  EXPECT_EQ(r.status, 1);
  for (const RecordedRequest& request : first_.Requests()) {
    EXPECT_NE(request.path, "/oauth/token") << "a renewal was spent";
  }
  ExpectNoSecretAt(second_);
}

TEST_F(HostilePeers, ABrokerPasswordNeverFollowsARedirect) {
  auto bss = FakeServer::Https();
  LogIn(bin_, first_.URL(), {.uaa_token = "bearer zqUAAzq", .ssl_disabled = true});
  bin_.SetEnv("BSS_CATALOG_API_ENDPOINT", bss->URL().c_str());
  bin_.SetEnv("SERVICE_BROKER_ENDPOINT", "BSS");
  const std::string brokers = "/crv/provisioning/catalog/v2/serviceBrokers";
  const std::string description =
      R"({"name":"b1","broker_url":"https://broker.example","auth_username":"admin",)"
      R"("auth_password":"zqPASSWORDzq","visibilities":[{"organization_name":"o"}]})";
  // From https to plain http, and to another https origin (which must not
  // see it either).
  auto other = FakeServer::Https();
  for (const std::string& target : {second_.URL() + brokers, other->URL() + brokers}) {
    for (int status : {307, 308}) {
      SCOPED_TRACE(target + " " + std::to_string(status));
      bss->Route("POST", brokers, redirect(status, target));
      auto r = bin_.Run({"service-broker-create", description});
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_FALSE(Contains(r.out, "was created")) << r.out;
      EXPECT_TRUE(Contains(r.out, target)) << r.out;
    }
  }
  EXPECT_TRUE(second_.Requests().empty()) << Received(second_);
  EXPECT_TRUE(other->Requests().empty()) << Received(*other);
}

// ---- a redirected change is never a success ----

TEST_F(HostilePeers, ARedirectedChangeFails) {
  struct Case {
    std::vector<std::string> args;
    const char* broker_service;
    std::string method, path;
    const char* done;  // what success would say
  };
  const std::string brokers = "/crv/provisioning/catalog/v2/serviceBrokers";
  const Case cases[] = {
      {{"service-offering-delete", "-f", "off1"},
       nullptr,
       "DELETE",
       "/rest/services/deleteServiceOffering/off1",
       "was deleted"},
      {{"template-deregister", "-f", "t"}, nullptr, "DELETE", "/rest/templates/t", "deregistered"},
      {{"template-register", "t", "https://t.example/t.json"},
       nullptr,
       "PUT",
       "/rest/templates/t",
       "registered"},
      {{"service-broker-delete", "-f", "b"}, "BSS", "DELETE", brokers + "/b", "was deleted"},
  };
  for (const Case& c : cases) {
    for (int status : {301, 302, 303}) {
      SCOPED_TRACE(c.args[0] + " " + std::to_string(status));
      bin_.SetEnv("SERVICE_BROKER_ENDPOINT", c.broker_service);
      first_.ClearRequests();
      first_.Route(c.method, c.path, redirect(status, first_.URL() + "/login"));
      first_.Route("GET", "/login", {200, {}, "{}"});
      auto r = bin_.Run(c.args);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_FALSE(Contains(r.out, c.done)) << r.out;
      EXPECT_TRUE(Contains(r.out, "the change was not confirmed")) << r.out;
      EXPECT_TRUE(Contains(r.out, first_.URL() + "/login")) << r.out;
      for (const RecordedRequest& request : first_.Requests()) EXPECT_NE(request.path, "/login");
    }
  }
  // A 307 within the origin is followed: the change is done there.
  first_.Route("DELETE", "/rest/templates/t", redirect(307, "/rest/templates/t-moved"));
  first_.Route("DELETE", "/rest/templates/t-moved", {204, {}, ""});
  auto r = bin_.Run({"template-deregister", "-f", "t"});
  EXPECT_EQ(r.status, 0) << r.out;
}

// ---- token answers are checked before anything is stored ----

TEST_F(HostilePeers, ATokenAnswerNoTokenHoldsIsNotStored) {
  const std::string cf = CFFile();
  first_.Route("GET", "/rest/templates/registry", {401, {}, R"({"message":"expired"})"});
  const std::string big(70 * 1024, 'a');
  const std::string answers[] = {
      R"({"access_token":"abc\r\nX-Injected: 1","token_type":"bearer"})",
      R"({"access_token":"abc\u0000def","token_type":"bearer"})",
      R"({"access_token":"   ","token_type":"bearer"})",
      R"({"access_token":")" + big + R"(","token_type":"bearer"})",
      R"({"access_token":"abc","token_type":"mac"})",
      R"({"access_token":"abc","token_type":"Basic"})",
      R"({"access_token":"abc","token_type":"bearer","refresh_token":"r\nr"})",
  };
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer.substr(0, 80));
    first_.Route("POST", "/oauth/token", {200, {{"Content-Type", "application/json"}}, answer});
    auto r = bin_.Run({"template-registry"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(CFFile(), cf);
  }
}

// ---- limits ----

TEST_F(HostilePeers, AnAnswerLargerThanTheLimitEnds) {
  bin_.SetEnv("OFFERWRIGHT_MAX_ANSWER_MIB", "1");
  const std::string url = first_.URL() + "/rest/templates/registry";
  // Announced by its length, and sent without one, without end.
  first_.Route("GET", "/rest/templates/registry", {200, {}, std::string(3 << 20, ' ')});
  auto r = bin_.Run({"template-registry"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, "Get \"" + url +
                                  "\": the answer is larger than the limit of 1 MiB "
                                  "(OFFERWRIGHT_MAX_ANSWER_MIB)"))
      << r.out;

  RawServer endless([](int fd) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
    const std::string block(64 * 1024, ' ');
    while (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
    }
  });
  bin_.SetEnv("CONSOLE_API_ENDPOINT", endless.URL().c_str());
  r = bin_.Run({"template-registry"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, "the answer is larger than the limit of 1 MiB")) << r.out;
  bin_.SetEnv("OFFERWRIGHT_MAX_ANSWER_MIB", "0");
  r = bin_.Run({"template-registry"});
  // Refused with the other numeric settings, before anything is sent.
  EXPECT_EQ(r.out,
            "FAILED\nOFFERWRIGHT_MAX_ANSWER_MIB must be a whole number from 1 to 4096, not "
            "'0'.\n\n");
}

TEST_F(HostilePeers, ATrickleIsAStall) {
  RawServer trickle([&](int fd) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{";
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (::send(fd, " ", 1, MSG_NOSIGNAL) < 0) return;
    }
  });
  bin_.SetEnv("CONSOLE_API_ENDPOINT", trickle.URL().c_str());
  bin_.SetEnv("OFFERWRIGHT_STALL_TIMEOUT", "1");
  auto start = std::chrono::steady_clock::now();
  auto r = bin_.Run({"template-registry"});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, "the answer stopped: less than 1 KiB arrived in 1 s")) << r.out;
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(HostilePeers, AListThatGoesOnForEverStops) {
  first_.Handle("GET", "/rest/v2/services", [](const RecordedRequest& request) {
    int page = 1;
    if (auto at = request.target.find("page="); at != std::string::npos) {
      page = std::stoi(request.target.substr(at + 5));
    }
    std::string next = "/v2/services?page=" + std::to_string(page + 1);
    return Reply{200, {}, R"({"total_pages":3,"next_url":")" + next + R"(","resources":[]})"};
  });
  auto r = bin_.Run({"service-offerings"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, "goes on past 4 pages, more than its first page announced")) << r.out;
  EXPECT_EQ(first_.Requests().size(), 4u);
}

TEST_F(HostilePeers, AnErrorPageIsCut) {
  std::string page = "<html>" + std::string(100000, 'x') + "</html>";
  first_.Route("GET", "/rest/templates/registry", {500, {}, page});
  auto r = bin_.Run({"template-registry"});
  EXPECT_EQ(r.status, 1);
  EXPECT_LT(r.out.size(), 5000u);
  EXPECT_TRUE(Contains(r.out, "[... 95917 more bytes not shown]")) << r.out.substr(0, 200);
}

TEST_F(HostilePeers, AHostFileMustBeARegularFileOfAtMost16MiB) {
  const fs::path cf = bin_.Home().Path() / ".cirrova/.cf/config.json";
  fs::remove(cf);
  ASSERT_EQ(::mkfifo(cf.c_str(), 0600), 0);
  auto r = testsupport::RunProcess(OFFERWRIGHT_BIN, {"template-registry"},
                                   {.env = bin_.Env(), .input = "", .timeout_seconds = 10});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "is not a regular file")) << r.err;
  EXPECT_TRUE(fs::is_fifo(cf));

  fs::remove(cf);
  std::string large = R"({"AccessToken":"bearer x","Pad":")" + std::string(17 << 20, 'x') + "\"}";
  bin_.WriteCFConfig(large);
  r = bin_.Run({"template-registry"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "is larger than 16 MiB")) << r.err;
  EXPECT_EQ(fs::file_size(cf), large.size());
  EXPECT_TRUE(first_.Requests().empty());
}

// ---- files ----

TEST_F(HostilePeers, ATraceIsNeverWrittenThroughALinkNorIntoAnotherUsersFile) {
  first_.Route("GET", "/rest/templates/registry", {200, {}, R"({"t":"zzSERVERzz"})"});
  const fs::path target = bin_.Home().Write("passwd", "root:x:0:0::/root:/bin/sh\n");
  const fs::path link = bin_.Home().Path() / "trace.log";
  fs::create_symlink(target, link);
  bin_.SetEnv("CIRROVA_TRACE", link.c_str());
  auto r = bin_.Run({"template-registry"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testsupport::ReadFile(target), "root:x:0:0::/root:/bin/sh\n");
  EXPECT_TRUE(Contains(r.err, link.string() + " is a symbolic link")) << r.err;
  EXPECT_TRUE(Contains(r.err, "zzSERVERzz"));  // the trace went to standard error

  if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
  const fs::path foreign = bin_.Home().Write("foreign.log", "");
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  bin_.SetEnv("CIRROVA_TRACE", foreign.c_str());
  r = bin_.Run({"template-registry"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testsupport::ReadFile(foreign), "");
  EXPECT_TRUE(Contains(r.err, "belongs to another user")) << r.err;
}

TEST_F(HostilePeers, RenewedTokensAreForTheOwnerAlone) {
  // The Cloud Foundry file is a link to a file everyone may read.
  const fs::path cf = bin_.Home().Path() / ".cirrova/.cf/config.json";
  const fs::path shared = bin_.Home().Path() / "shared.json";
  fs::rename(cf, shared);
  fs::permissions(shared, fs::perms(0644));
  fs::create_symlink(shared, cf);
  first_.Sequence("GET", "/rest/templates/registry",
                  {{401, {}, R"({"message":"expired"})"}, {200, {}, "{}"}});
  first_.Route("POST", "/oauth/token",
               {200, {}, R"({"access_token":"new.tok-en_~+/=","token_type":"bearer"})"});
  auto r = bin_.Run({"template-registry"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(cf));
  EXPECT_TRUE(Contains(testsupport::ReadFile(shared), "bearer new.tok-en_~+/="));
  EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all, fs::perms(0600));

  // A link to nothing: refused, and its target is not created.
  fs::remove(cf);
  fs::create_symlink(bin_.Home().Path() / "elsewhere.json", cf);
  r = bin_.Run({"template-registry"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "which does not exist: not created")) << r.err;
  EXPECT_FALSE(fs::exists(bin_.Home().Path() / "elsewhere.json"));
}

// ---- smaller ----

TEST_F(HostilePeers, AProxyPasswordIsNeverShown) {
  // The proxy's address cannot be read, so nothing is sent anywhere.
  bin_.SetEnv("https_proxy", "http://user:zqPROXYzq@127.0.0.1:notaport");
  bin_.SetEnv("CONSOLE_API_ENDPOINT", "https://console.offerwright.invalid");
  auto r = bin_.Run({"template-registry"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Contains(r.out + r.err, "zqPROXYzq")) << r.out;
  EXPECT_TRUE(Contains(r.out, "user:***@")) << r.out;
}

}  // namespace
}  // namespace e2e
