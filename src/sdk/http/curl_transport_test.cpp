#include "sdk/http/curl_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <thread>
#include <vector>

#include "sdk/http/sender.h"
#include "sdk/i18n/i18n.h"
#include "tests/support/fake_server.h"
#include "tests/support/gate.h"
#include "tests/support/temp_home.h"

namespace sdk::http {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

// The proxy variables of the machine must not steer these tests.
class CurlTransportTest : public ::testing::Test {
 protected:
  testsupport::ScopedEnv http_proxy_{"http_proxy", nullptr};
  testsupport::ScopedEnv https_proxy_{"https_proxy", nullptr};
  testsupport::ScopedEnv https_proxy_upper_{"HTTPS_PROXY", nullptr};
  testsupport::ScopedEnv all_proxy_{"ALL_PROXY", nullptr};
  testsupport::ScopedEnv all_proxy_lower_{"all_proxy", nullptr};
};

TEST_F(CurlTransportTest, SendsExactlyTheRequestHeadersAndReturnsTheResponse) {
  FakeServer server;
  server.Route("POST", "/things",
               {201, {{"Content-Type", "application/json"}, {"X-Reply", "yes"}}, R"({"ok":true})"});
  auto transport = NewCurlTransport();
  // Large enough that libcurl would otherwise ask for "100-continue".
  std::string body(1100 * 1024, 'x');
  Request request{"POST",
                  server.URL() + "/things?a=1",
                  {{"Authorization", "bearer t"}, {"X-Empty", ""}, {"Content-Type", "text/plain"}},
                  body};
  auto response = transport->RoundTrip(request);
  ASSERT_TRUE(response) << response.error().Text();
  EXPECT_EQ(response->protocol, "HTTP/1.1");
  EXPECT_EQ(response->status_code, 201);
  EXPECT_EQ(response->status_text, "Created");
  EXPECT_EQ(HeaderValue(response->headers, "x-reply"), "yes");
  EXPECT_EQ(response->body, R"({"ok":true})");

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& got = requests[0];
  EXPECT_EQ(got.target, "/things?a=1");
  EXPECT_EQ(got.body, body);
  // In the order sent: Host and Content-Length first, then the request's own.
  std::vector<std::pair<std::string, std::string>> want = {
      {"Host", "127.0.0.1:" + std::to_string(server.Port())},
      {"Content-Length", std::to_string(body.size())},
      {"Authorization", "bearer t"},
      {"X-Empty", ""},
      {"Content-Type", "text/plain"},
  };
  EXPECT_EQ(got.headers, want);  // no Accept, Expect, User-Agent or Accept-Encoding of its own
}

TEST_F(CurlTransportTest, MethodsAndContentLength) {
  FakeServer server;
  server.Fallback([](const testsupport::RecordedRequest&) { return Reply{204, {}, ""}; });
  auto transport = NewCurlTransport();
  static const struct {
    const char* method;
    const char* body;
    const char* content_length;  // nullptr: no header
  } kCases[] = {
      {"GET", "", nullptr}, {"DELETE", "", nullptr}, {"POST", "", "0"},
      {"PUT", "{}", "2"},   {"PATCH", "", "0"},      {"delete", "x", "1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.method);
    server.ClearRequests();
    auto response = transport->RoundTrip({c.method, server.URL() + "/m", {}, c.body});
    ASSERT_TRUE(response) << response.error().Text();
    EXPECT_EQ(response->status_code, 204);
    auto got = server.Requests().at(0);
    std::string upper = c.method;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(got.method, upper);
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.HasHeader("Content-Length"), c.content_length != nullptr);
    if (c.content_length) {
      EXPECT_EQ(got.Header("Content-Length"), c.content_length);
    }
  }
}

TEST_F(CurlTransportTest, SelfSignedServerFailsUnlessVerificationIsSkipped) {
  auto server = FakeServer::Https();
  server->Route("GET", "/", {200, {}, "hello"});
  auto checked = NewCurlTransport()->RoundTrip({"GET", server->URL() + "/", {}, ""});
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().Text().starts_with("Get \"" + server->URL() + "/\": "))
      << checked.error().Text();
  EXPECT_TRUE(server->Requests().empty());

  auto skipped = NewCurlTransport({.skip_ssl_validation = true})
                     ->RoundTrip({"GET", server->URL() + "/", {}, ""});
  ASSERT_TRUE(skipped) << skipped.error().Text();
  EXPECT_EQ(skipped->body, "hello");

  // The unverified connection now in the shared pool is never lent to a
  // client that checks certificates.
  auto checked_again = NewCurlTransport()->RoundTrip({"GET", server->URL() + "/", {}, ""});
  EXPECT_FALSE(checked_again);
  EXPECT_EQ(server->Requests().size(), 1u);
}

// An untrusted certificate is an error of its own kind naming the host;
// skipping the check for one address covers its host and port alone.
TEST_F(CurlTransportTest, UntrustedCertificatesAndTheScopeOfSkipping) {
  auto server = FakeServer::Https();
  server->Route("GET", "/", {200, {}, "hello"});
  const std::string url = server->URL() + "/";
  auto checked = NewCurlTransport()->RoundTrip({"GET", url, {}, ""});
  ASSERT_FALSE(checked);
  ASSERT_TRUE(checked.error().Is(kUntrustedCertificate)) << checked.error().Text();
  EXPECT_EQ(checked.error().As<UntrustedCertificate>()->host, "127.0.0.1");

  auto port = server->URL().substr(server->URL().rfind(':'));
  for (const std::string& other : {std::string("https://127.0.0.1:1/"), "https://localhost" + port,
                                   std::string("https://127.0.0.1/")}) {
    SCOPED_TRACE(other);
    auto elsewhere =
        NewCurlTransport({.skip_ssl_validation_for = other})->RoundTrip({"GET", url, {}, ""});
    EXPECT_FALSE(elsewhere);
  }
  auto skipped = NewCurlTransport({.skip_ssl_validation_for = server->URL() + "/rest"})
                     ->RoundTrip({"GET", url, {}, ""});
  ASSERT_TRUE(skipped) << skipped.error().Text();
  EXPECT_EQ(skipped->body, "hello");
}

TEST_F(CurlTransportTest, TransportsShareConnections) {
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    auto server = https ? FakeServer::Https() : std::make_unique<FakeServer>();
    server->Route("GET", "/a", {200, {}, "a"});
    CurlOptions options{.skip_ssl_validation = true};
    // Two clients of one run: the second must not open a new connection.
    auto first = NewCurlTransport(options);
    auto second = NewCurlTransport(options);
    ASSERT_TRUE(first->RoundTrip({"GET", server->URL() + "/a", {}, ""}));
    ASSERT_TRUE(second->RoundTrip({"GET", server->URL() + "/a", {}, ""}));
    ASSERT_TRUE(first->RoundTrip({"GET", server->URL() + "/a", {}, ""}));
    auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
    EXPECT_EQ(requests[1].remote_port, requests[2].remote_port);
  }
}

TEST_F(CurlTransportTest, ProxyFromTheEnvironmentButNotForLoopback) {
  FakeServer proxy;
  proxy.Fallback([](const testsupport::RecordedRequest&) { return Reply{200, {}, "via proxy"}; });
  testsupport::ScopedEnv env("http_proxy", proxy.URL().c_str());
  testsupport::ScopedEnv no_proxy("no_proxy", nullptr);
  testsupport::ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  auto transport = NewCurlTransport();
  auto response = transport->RoundTrip({"GET", "http://offerwright.invalid/x?y=1", {}, ""});
  ASSERT_TRUE(response) << response.error().Text();
  EXPECT_EQ(response->body, "via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].target, "http://offerwright.invalid/x?y=1");

  FakeServer target;
  target.Route("GET", "/local", {200, {}, "direct"});
  auto local = transport->RoundTrip({"GET", target.URL() + "/local", {}, ""});
  ASSERT_TRUE(local) << local.error().Text();
  EXPECT_EQ(local->body, "direct");
  EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST_F(CurlTransportTest, Failures) {
  int closed_port;
  {
    FakeServer gone;
    closed_port = gone.Port();
  }
  std::string closed = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
  auto refused = NewCurlTransport()->RoundTrip({"DELETE", closed, {}, ""});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Text().starts_with("Delete \"" + closed + "\": "))
      << refused.error().Text();

  auto missing = NewCurlTransport({.library = "libnot-there-offerwright.so.4"})
                     ->RoundTrip({"GET", closed, {}, ""});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text().starts_with(
      "Get \"" + closed + "\": cannot load the HTTP library libnot-there-offerwright.so.4: "))
      << missing.error().Text();

  // A libcurl too old for an option the transport relies on sends nothing
  // and says which version is needed.
  auto old = NewCurlTransport({.library = OFFER_OLD_LIBCURL})->RoundTrip({"GET", closed, {}, ""});
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().Text(), "Get \"" + closed +
                                    "\": the HTTP library " OFFER_OLD_LIBCURL
                                    " (libcurl/7.74.0) refused a request option (An unknown option "
                                    "was passed in to libcurl); libcurl 7.85.0 or later is needed");

  auto scheme = NewCurlTransport()->RoundTrip({"GET", "file:///etc/passwd", {}, ""});
  ASSERT_FALSE(scheme);
  EXPECT_EQ(scheme.error().Text(),
            "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\"");

  // A password in the address is not repeated in the error.
  std::string with_password = "http://me:s3cret@127.0.0.1:" + std::to_string(closed_port) + "/x";
  auto secret = NewCurlTransport()->RoundTrip({"GET", with_password, {}, ""});
  ASSERT_FALSE(secret);
  EXPECT_TRUE(secret.error().Text().starts_with(
      "Get \"http://me:***@127.0.0.1:" + std::to_string(closed_port) + "/x\": "))
      << secret.error().Text();
  EXPECT_EQ(secret.error().Text().find("s3cret"), std::string::npos);

  auto injected =
      NewCurlTransport()->RoundTrip({"GET", closed, {{"X-A", "v\r\nX-Injected: 1"}}, ""});
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().Text(),
            "Get \"" + closed + "\": invalid header field value for \"X-A\"");
}

// A peer that misbehaves on the wire: accepts one connection, reads the
// request, then does `act` with the socket (writes part of an answer,
// closes, resets).
class RawPeer {
 public:
  explicit RawPeer(std::function<void(int)> act) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 1);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, act = std::move(act)] {
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      act(fd);
    });
  }
  ~RawPeer() {
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

  static void Write(int fd, std::string_view text) { (void)!::write(fd, text.data(), text.size()); }
  // Sends nothing more until the client leaves (5 s at most).
  static void HoldUntilClosed(int fd) {
    pollfd watch{fd, POLLIN, 0};
    char byte;
    while (::poll(&watch, 1, 5000) > 0 && ::read(fd, &byte, 1) > 0) {
    }
    ::close(fd);
  }
  static void Reset(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
  }

 private:
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(CurlTransportTest, FailuresAreSaidInWordsAUserCanActOn) {
  struct Case {
    const char* name;
    const char* method;
    std::function<void(int)> act;
    std::string reason;
    // How far it got, for a caller that may send it again.
    const ErrorKind* kind = nullptr;
  };
  const Case cases[] = {
      {"answer cut off", "GET",
       [](int fd) {
         RawPeer::Write(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd");
         ::close(fd);
       },
       "the answer broke off: the connection closed after 4 of its 10 bytes"},
      {"answer cut off after a change", "POST",
       [](int fd) {
         RawPeer::Write(fd, "HTTP/1.1 201 Created\r\nContent-Length: 10\r\n\r\nabcd");
         ::close(fd);
       },
       "the answer broke off: the connection closed after 4 of its 10 bytes (the request may "
       "have been carried out)"},
      {"closed without an answer", "DELETE", [](int fd) { ::close(fd); },
       "the server closed the connection without answering (the request may have been carried "
       "out)",
       &kNoAnswer},
      {"reset without an answer", "GET", [](int fd) { RawPeer::Reset(fd); },
       "the server reset the connection without answering", &kNoAnswer},
      {"reset during the answer", "PUT",
       [](int fd) {
         RawPeer::Write(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab");
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         RawPeer::Reset(fd);
       },
       "the server reset the connection before its answer was complete (the request may have "
       "been carried out)"},
      {"no answer in time", "GET",
       [](int fd) {
         std::this_thread::sleep_for(std::chrono::milliseconds(700));
         ::close(fd);
       },
       "no answer within the time limit of 300 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(c.act);
    auto response = NewCurlTransport({.timeout = std::chrono::milliseconds(300)})
                        ->RoundTrip({c.method, peer.URL(), {}, ""});
    ASSERT_FALSE(response);
    std::string word = std::string(1, c.method[0]) + [&] {
      std::string rest = c.method + 1;
      for (char& ch : rest) ch = static_cast<char>(std::tolower(ch));
      return rest;
    }();
    EXPECT_EQ(response.error().Text(), word + " \"" + peer.URL() + "\": " + c.reason);
    EXPECT_EQ(response.error().Kind(), c.kind);
  }

  int closed_port;
  {
    FakeServer gone;
    closed_port = gone.Port();
  }
  auto refused = NewCurlTransport()->RoundTrip(
      {"GET", "http://127.0.0.1:" + std::to_string(closed_port) + "/", {}, ""});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Text().ends_with(": Connection refused")) << refused.error().Text();
  EXPECT_TRUE(refused.error().Is(kConnectionRefused));
}

TEST_F(CurlTransportTest, WithoutATimeLimitAStalledPeerIsGivenUp) {
  struct Case {
    const char* name;
    std::function<void(int)> act;
    std::string reason;
    std::string or_reason = "";  // another text that is as true, or empty
  };
  const Case cases[] = {
      {.name = "nothing at all",
       .act = [](int fd) { RawPeer::HoldUntilClosed(fd); },
       .reason = "no answer within 1 s",
       .or_reason = ""},
      {.name = "the head and part of the body",
       .act =
           [](int fd) {
             RawPeer::Write(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab");
             RawPeer::HoldUntilClosed(fd);
           },
       // The bytes came at the start of the period: by the time it is
       // looked at, nothing may have come for the whole period, or for just
       // under it. Either text is true.
       .reason = "the answer stopped: nothing arrived for 1 s",
       .or_reason = "the answer stopped: less than 1 KiB arrived in 1 s"},
      // A byte now and then holds a run as surely as silence.
      {.name = "a byte every 100 ms",
       .act =
           [](int fd) {
             RawPeer::Write(fd, "HTTP/1.1 200 OK\r\n\r\n");
             for (int i = 0; i < 40; ++i) {
               std::this_thread::sleep_for(std::chrono::milliseconds(100));
               if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
             }
             ::close(fd);
           },
       .reason = "the answer stopped: less than 1 KiB arrived in 1 s",
       .or_reason = ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(c.act);
    // The peer gives up after 5 s; the stall check comes first.
    auto response = NewCurlTransport({.stall = std::chrono::seconds(1)})
                        ->RoundTrip({"GET", peer.URL(), {}, ""});
    ASSERT_FALSE(response);
    const std::string text = response.error().Text();
    const std::string prefix = "Get \"" + peer.URL() + "\": ";
    if (!c.or_reason.empty() && text == prefix + c.or_reason) continue;
    EXPECT_EQ(text, prefix + c.reason);
  }
}

// The connection and the TLS handshake have limits of their own, which hold
// whatever the limit of the whole exchange says.
TEST_F(CurlTransportTest, ConnectionAndHandshakeHaveLimitsOfTheirOwn) {
  // Accepted, and never a byte back: the handshake does not finish.
  RawPeer silent([](int fd) { RawPeer::HoldUntilClosed(fd); });
  std::string url = silent.URL();
  url.replace(0, 4, "https");
  auto start = std::chrono::steady_clock::now();
  auto shaken = NewCurlTransport({.handshake_limit = std::chrono::milliseconds(1000),
                                  .timeout = std::chrono::seconds(60)})
                    ->RoundTrip({"GET", url, {}, ""});
  ASSERT_FALSE(shaken);
  EXPECT_EQ(shaken.error().Text(),
            "Get \"" + url + "\": the TLS handshake did not finish within 1 s");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

  // A listener whose queue is full: the connection is never made.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
    pollfd watch{fd, POLLOUT, 0};
    if (::poll(&watch, 1, 300) == 0) break;  // this one waits: the queue is full
  }
  const std::string full = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  start = std::chrono::steady_clock::now();
  auto connected = NewCurlTransport({.connect_limit = std::chrono::milliseconds(1000)})
                       ->RoundTrip({"GET", full, {}, ""});
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().Text(), "Get \"" + full + "\": no connection within 1 s");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST_F(CurlTransportTest, TimeLimitEndsASlowExchange) {
  FakeServer server;
  server.Handle("GET", "/slow", [](const testsupport::RecordedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return Reply{200, {}, "late"};
  });
  auto response = NewCurlTransport({.timeout = std::chrono::milliseconds(200)})
                      ->RoundTrip({"GET", server.URL() + "/slow", {}, ""});
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().Text().ends_with(": no answer within the time limit of 200 ms"))
      << response.error().Text();
}

// Abandoned from another thread, an exchange that waits on a silent server
// ends without its answer, over connections of its own or the process's.
// The transports of an abandonment go together, one that joins late too,
// and nothing is sent after.
TEST_F(CurlTransportTest, AnAbandonedExchangeEndsWithoutItsAnswer) {
  auto gate = std::make_shared<testsupport::Gate>();
  FakeServer server;
  server.Handle("GET", "/silent", [gate](const auto&) { return gate->Hold({200, {}, "late"}); });
  const Request silent{"GET", server.URL() + "/silent", {}, ""};
  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "connections of its own" : "the process's connections");
    auto family = std::make_shared<Abandonment>();
    auto transport = NewCurlTransport({.own_connections = own, .abandoned_with = family});
    const int held = gate->Held();
    Result<Response> got;
    std::thread sending([&] { got = transport->RoundTrip(silent); });
    while (gate->Held() == held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    family->Abandon();
    sending.join();
    EXPECT_EQ(gate->Answered(), 0);
    EXPECT_FALSE(got);
    EXPECT_TRUE(transport->Abandoned());
    auto late = NewCurlTransport({.abandoned_with = family});
    for (const auto& again : {transport->RoundTrip(silent), late->RoundTrip(silent)}) {
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().Text(),
                "Get \"" + silent.url + "\": abandoned: its result is no longer wanted");
    }
  }
  EXPECT_EQ(gate->Held(), 2);
  gate->Open();
}

TEST_F(CurlTransportTest, ClientFollowsRedirects) {
  FakeServer server;
  std::string other = "http://localhost:" + std::to_string(server.Port());
  server.Route("POST", "/see-other", {303, {{"Location", "/target"}}, ""});
  server.Route("PUT", "/temporary", {307, {{"Location", "/target"}}, ""});
  server.Route("GET", "/elsewhere", {302, {{"Location", other + "/target"}}, ""});
  server.Route("GET", "/loop", {302, {{"Location", "/loop"}}, ""});
  server.Route("GET", "/no-location", {302, {}, "stay"});
  server.Fallback([](const testsupport::RecordedRequest& r) { return Reply{200, {}, r.method}; });
  Sender client;
  Headers headers{{"Authorization", "bearer secret"}, {"Content-Type", "application/json"}};

  // A change answered 303 is not sent on as a GET: it was not confirmed.
  auto see_other = client.Do({"POST", server.URL() + "/see-other", headers, "{}"});
  ASSERT_FALSE(see_other);
  EXPECT_EQ(see_other.error().Text(),
            "Post \"" + server.URL() +
                "/see-other\": the server answered 303 with a redirect to \"" + server.URL() +
                "/target\": the change was not confirmed");
  EXPECT_EQ(server.Requests().size(), 1u);

  // Within the origin a 307 repeats the change, body and credentials.
  auto temporary = client.Do({"PUT", server.URL() + "/temporary", headers, "{}"});
  ASSERT_TRUE(temporary);
  EXPECT_EQ(temporary->body, "PUT");
  EXPECT_EQ(server.Requests().back().body, "{}");
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "bearer secret");
  EXPECT_FALSE(temporary->credentials_dropped);

  // Another host name is another origin: no credentials go there.
  auto elsewhere = client.Do({"GET", server.URL() + "/elsewhere", headers, ""});
  ASSERT_TRUE(elsewhere) << elsewhere.error().Text();
  EXPECT_FALSE(server.Requests().back().HasHeader("Authorization"));
  EXPECT_EQ(server.Requests().back().Header("Host"), "localhost:" + std::to_string(server.Port()));
  EXPECT_TRUE(elsewhere->credentials_dropped);

  auto no_location = client.Do({"GET", server.URL() + "/no-location", {}, ""});
  ASSERT_TRUE(no_location);
  EXPECT_EQ(no_location->status_code, 302);

  server.ClearRequests();
  auto loop = client.Do({"GET", server.URL() + "/loop", {}, ""});
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().Text(), "Get \"" + server.URL() + "/loop\": stopped after 10 redirects");
  EXPECT_EQ(server.Requests().size(), 11u);
}

// The stall is told in the user's language, as every text the user sees.
TEST_F(CurlTransportTest, AStallIsToldInTheUsersLanguage) {
  sdk::i18n::SetLocale("de_DE");
  RawPeer peer([](int fd) { RawPeer::HoldUntilClosed(fd); });
  auto response =
      NewCurlTransport({.stall = std::chrono::seconds(1)})->RoundTrip({"GET", peer.URL(), {}, ""});
  sdk::i18n::ResetForTesting();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Text(), "Get \"" + peer.URL() + "\": keine Antwort innerhalb von 1 s");
}

// Credentials and bodies are for their origin (scheme, host and port) alone.
TEST_F(CurlTransportTest, RedirectsKeepCredentialsAndBodiesWithTheirOrigin) {
  FakeServer first, second;
  auto secure = FakeServer::Https();
  second.Fallback([](const testsupport::RecordedRequest& r) { return Reply{200, {}, r.method}; });
  first.Route("GET", "/port", {302, {{"Location", second.URL() + "/x"}}, ""});
  first.Route("PUT", "/port", {307, {{"Location", second.URL() + "/x"}}, ""});
  first.Route("DELETE", "/port", {308, {{"Location", second.URL() + "/x"}}, ""});
  secure->Route("GET", "/down", {302, {{"Location", second.URL() + "/x"}}, ""});
  Sender client(NewCurlTransport({.skip_ssl_validation = true}));
  Headers headers{{"Authorization", "bearer secret"},
                  {"Cookie", "session=secret"},
                  {"Proxy-Authorization", "Basic secret"}};

  auto read = client.Do({"GET", first.URL() + "/port", headers, ""});
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_TRUE(read->credentials_dropped);
  ASSERT_EQ(second.Requests().size(), 1u);
  for (const char* name : {"Authorization", "Cookie", "Proxy-Authorization"}) {
    EXPECT_FALSE(second.Requests()[0].HasHeader(name)) << name;
  }

  for (const char* method : {"PUT", "DELETE"}) {
    auto change = client.Do({method, first.URL() + "/port", headers, "password=secret"});
    ASSERT_FALSE(change) << method;
    EXPECT_TRUE(change.error().Text().ends_with(
        ", on another origin: not followed, the change was not confirmed"))
        << change.error().Text();
  }
  auto down = client.Do({"GET", secure->URL() + "/down", headers, ""});
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().Text(), "Get \"" + secure->URL() +
                                     "/down\": the server answered 302 with a redirect to \"" +
                                     second.URL() + "/x\", from https to plain http: not followed");
  EXPECT_EQ(second.Requests().size(), 1u);

  // Without following, a redirect is an answer like any other.
  auto once = client.Do({"GET", first.URL() + "/port", headers, ""}, Sender::Redirects::kNone);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->status_code, 302);
  EXPECT_EQ(second.Requests().size(), 1u);
}

// Every answer has a limit, and each failure says which one.
TEST_F(CurlTransportTest, AnswersHaveLimits) {
  testsupport::ScopedEnv limit("OFFERWRIGHT_MAX_ANSWER_MIB", "1");
  FakeServer server;
  server.Route("GET", "/fits", {200, {}, std::string(1 << 20, 'x')});
  server.Route("GET", "/big", {200, {}, std::string((1 << 20) + 1, 'x')});
  server.Route("GET", "/header", {200, {{"X-Big", std::string(1 << 20, 'h')}}, ""});
  auto transport = NewCurlTransport();
  auto fits = transport->RoundTrip({"GET", server.URL() + "/fits", {}, ""});
  ASSERT_TRUE(fits) << fits.error().Text();
  EXPECT_EQ(fits->body.size(), 1u << 20);
  const std::string too_large =
      ": the answer is larger than the limit of 1 MiB (OFFERWRIGHT_MAX_ANSWER_MIB)";
  auto big = transport->RoundTrip({"GET", server.URL() + "/big", {}, ""});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Text(), "Get \"" + server.URL() + "/big\"" + too_large);
  // No length announced, and no end.
  RawPeer endless([](int fd) {
    RawPeer::Write(fd, "HTTP/1.1 200 OK\r\n\r\n");
    const std::string block(64 * 1024, 'x');
    while (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
    }
    ::close(fd);
  });
  auto unending = transport->RoundTrip({"GET", endless.URL(), {}, ""});
  ASSERT_FALSE(unending);
  EXPECT_EQ(unending.error().Text(), "Get \"" + endless.URL() + "\"" + too_large);

  auto header = transport->RoundTrip({"GET", server.URL() + "/header", {}, ""});
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().Text(),
            "Get \"" + server.URL() + "/header\": an answer header is too large");

  auto address =
      transport->RoundTrip({"GET", server.URL() + "/?q=" + std::string(8000000, 'a'), {}, ""});
  ASSERT_FALSE(address);
  EXPECT_TRUE(address.error().Text().ends_with(
      "more bytes not shown]\": the address is longer than libcurl accepts (8000000 bytes)"))
      << address.error().Text().substr(address.error().Text().size() - 200);
  EXPECT_LT(address.error().Text().size(), 4300u);

  testsupport::ScopedEnv bad("OFFERWRIGHT_MAX_ANSWER_MIB", "4097");
  auto refused = transport->RoundTrip({"GET", server.URL() + "/fits", {}, ""});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "OFFERWRIGHT_MAX_ANSWER_MIB must be a whole number from 1 to 4096, not '4097'.");
}

TEST_F(CurlTransportTest, AProxyPasswordIsNeverShown) {
  // The proxy's address cannot be read: nothing is sent anywhere.
  testsupport::ScopedEnv proxy("https_proxy", "http://user:s3cret@127.0.0.1:notaport");
  auto failed = NewCurlTransport()->RoundTrip({"GET", "https://offerwright.invalid/", {}, ""});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text().find("s3cret"), std::string::npos) << failed.error().Text();
}

}  // namespace
}  // namespace sdk::http
