// The loopback server spoken to over a raw socket, byte for byte: what it
// hands the handler, and what each delivery puts on the wire.
#include "tools/loopback/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace loopback {
namespace {

// A server that records what it is handed and answers with `reply`.
class Recorder {
 public:
  explicit Recorder(Reply reply)
      : server_([this, reply](const Request& r) {
          std::lock_guard lock(mu_);
          seen_.push_back(r);
          return reply;
        }) {
    port_ = server_.Listen(0).value();
  }
  uint16_t port() const { return port_; }
  std::vector<Request> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::vector<Request> seen_;
  Server server_;
  uint16_t port_ = 0;
};

// What a raw client saw: the bytes before the end, how the end came.
struct Seen {
  std::string bytes;
  bool reset = false;       // the connection was reset
  bool still_open = false;  // nothing ended it within the wait
};

// A socket connected to 127.0.0.1:`port`.
int connectTo(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// Connects, sends `request` (then no more when `close_after`), and reads
// until the connection ends or `wait_ms` pass without a byte.
Seen exchange(uint16_t port, const std::string& request, bool close_after = true,
              int wait_ms = 5000) {
  int fd = connectTo(port);
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
  if (close_after) ::shutdown(fd, SHUT_WR);
  Seen seen;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) == 0) {
      seen.still_open = true;
      break;
    }
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) seen.reset = errno == ECONNRESET;
    if (n <= 0) break;
    seen.bytes.append(chunk, size_t(n));
  }
  ::close(fd);
  return seen;
}

TEST(LoopbackServer, HandsOverRequestsAsSent) {
  Recorder server(Reply{{200, {}, "ok"}});
  // Two requests on one connection: headers in order with names as sent and
  // an empty value, a Content-Length body, then a chunked body with a
  // trailer, sent as one piece.
  Seen seen =
      exchange(server.port(),
               "POST /a/%7Eb?x=1&y= HTTP/1.1\r\nHost: h\r\nx-Empty:\r\nX-Two: 1\r\n"
               "x-two:  2 \r\nContent-Length: 5\r\n\r\nhello"
               "PUT http://elsewhere.example/p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n"
               "Expect: 100-continue\r\n\r\n3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nT: v\r\n\r\n");
  auto requests = server.seen();
  ASSERT_EQ(requests.size(), 2u) << seen.bytes;
  const Request& first = requests[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.target, "/a/%7Eb?x=1&y=");
  EXPECT_EQ(first.path, "/a/%7Eb");
  EXPECT_EQ(first.query, "x=1&y=");
  EXPECT_EQ(first.headers, (Headers{{"Host", "h"},
                                    {"x-Empty", ""},
                                    {"X-Two", "1"},
                                    {"x-two", "2"},
                                    {"Content-Length", "5"}}));
  EXPECT_EQ(first.Header("X-EMPTY"), "");
  EXPECT_TRUE(first.HasHeader("x-empty"));
  EXPECT_EQ(first.HeaderCount("X-Two"), 2u);
  EXPECT_EQ(first.Header("x-two"), "1");
  EXPECT_FALSE(first.HasHeader("Absent"));
  EXPECT_EQ(first.body, "hello");
  const Request& second = requests[1];
  EXPECT_EQ(second.target, "http://elsewhere.example/p");  // a proxy's request
  EXPECT_EQ(second.body, "abcde");
  EXPECT_EQ(second.remote_port, first.remote_port) << "one connection";
  // No 100 Continue, since the body had come with the head; each answer whole.
  EXPECT_EQ(seen.bytes,
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok"
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok");
}

TEST(LoopbackServer, AnswersWithHeadersAsGiven) {
  struct Case {
    const char* name;
    Response response;
    std::string request;
    std::string want;
  };
  std::vector<Case> cases = {
      {"headers in order, empty value kept, length added",
       {201, {{"X-B", "2"}, {"X-A", ""}, {"x-b", "3"}}, "body"},
       "GET / HTTP/1.1\r\n\r\n",
       "HTTP/1.1 201 Created\r\nX-B: 2\r\nX-A: \r\nx-b: 3\r\nContent-Length: 4\r\n"
       "Connection: keep-alive\r\n\r\nbody"},
      {"HEAD: the length of the body that is not sent",
       {200, {}, "body"},
       "HEAD / HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: keep-alive\r\n\r\n"},
      {"204: neither length nor body",
       {204, {}, "dropped"},
       "DELETE /x HTTP/1.1\r\n\r\n",
       "HTTP/1.1 204 No Content\r\nConnection: keep-alive\r\n\r\n"},
      {"a status without a known reason",
       {299, {}, ""},
       "GET / HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 299 \r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"HTTP/1.0 without keep-alive closes",
       {200, {}, "x"},
       "GET / HTTP/1.0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx"},
  };
  for (const Case& c : cases) {
    Recorder server(Reply{c.response});
    EXPECT_EQ(exchange(server.port(), c.request).bytes, c.want) << c.name;
  }
}

TEST(LoopbackServer, RefusesMalformedRequestsAndCloses) {
  struct Case {
    const char* request;
    const char* status_line;
  };
  for (const Case& c : std::vector<Case>{
           {"GET /\r\n\r\n", "HTTP/1.1 400 Bad Request"},
           {"GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
           {"GET / HTTP/1.1\r\nno colon\r\n\r\n", "HTTP/1.1 400 Bad Request"},
           {"POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
           {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", "HTTP/1.1 400 Bad Request"},
           {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
            "HTTP/1.1 400 Bad Request"},
           {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
           {"POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
            "HTTP/1.1 413 Content Too Large"},
       }) {
    Recorder server(Reply{{200, {}, "ok"}});
    Seen seen = exchange(server.port(), c.request);
    EXPECT_TRUE(seen.bytes.starts_with(std::string(c.status_line) + "\r\n")) << c.request;
    EXPECT_NE(seen.bytes.find("Connection: close\r\n"), std::string::npos) << c.request;
    EXPECT_TRUE(server.seen().empty()) << c.request;
  }
}

// A peer that sends bytes no request can begin with (a TLS ClientHello on
// the plain port) and then waits for an answer gets its 400 at once, and
// the connection closes: it is not left waiting for a head that never comes.
TEST(LoopbackServer, AnswersBytesThatCannotBeARequestAtOnce) {
  for (std::string start : {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
                            std::string("GE\x01T / HTTP/1.1"), std::string("G(T / HTTP/1.1")}) {
    Recorder server(Reply{{200, {}, "ok"}});
    Seen seen = exchange(server.port(), start, /*close_after=*/false, /*wait_ms=*/2000);
    EXPECT_FALSE(seen.still_open);
    EXPECT_TRUE(seen.bytes.starts_with("HTTP/1.1 400 Bad Request\r\n")) << seen.bytes;
    EXPECT_TRUE(server.seen().empty());
  }
  // A request line still arriving is waited for.
  Recorder server(Reply{{200, {}, "ok"}});
  Seen partial = exchange(server.port(), "GET /x HTTP/1.1\r", /*close_after=*/false, 300);
  EXPECT_TRUE(partial.still_open);
}

TEST(LoopbackServer, EachDeliveryPutsExactlyThatOnTheWire) {
  const std::string get = "GET /x HTTP/1.1\r\n\r\n";
  Response error{404, {{"Content-Type", "text/plain"}}, "not here"};

  Recorder reset(Reply{error, Delivery::kReset});
  Seen r = exchange(reset.port(), get, false);
  EXPECT_TRUE(r.reset);
  EXPECT_EQ(r.bytes, "");

  Recorder truncate(Reply{{200, {}, "0123456789"}, Delivery::kTruncate});
  EXPECT_EQ(exchange(truncate.port(), get, false).bytes,
            "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n01234");

  Recorder stall(Reply{error, Delivery::kStall});
  Seen s = exchange(stall.port(), get, false, 300);
  EXPECT_TRUE(s.still_open);
  EXPECT_EQ(s.bytes, "");

  // badjson: a failure becomes a complete 200 JSON answer that breaks off.
  Recorder bad(Reply{error, Delivery::kBadJson});
  EXPECT_EQ(exchange(bad.port(), get).bytes,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 34\r\n"
            "Connection: keep-alive\r\n\r\n{\"answer\": \"this answer breaks off");
  Recorder bad204(Reply{{204, {}, ""}, Delivery::kBadJson});
  EXPECT_TRUE(exchange(bad204.port(), get).bytes.starts_with("HTTP/1.1 200 OK\r\n"));

  // empty: a complete 2xx answer without a body; a success keeps its status.
  Recorder empty(Reply{error, Delivery::kEmpty});
  EXPECT_EQ(exchange(empty.port(), get).bytes,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
            "Connection: keep-alive\r\n\r\n");
  Recorder empty201(Reply{{201, {}, "{}"}, Delivery::kEmpty});
  EXPECT_TRUE(exchange(empty201.port(), get)
                  .bytes.starts_with("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n"));
}

TEST(LoopbackServer, StopEndsStalledAndIdleConnections) {
  auto server = std::make_unique<Server>(
      [](const Request& r) {
        return Reply{{}, r.path == "/stall" ? Delivery::kStall : Delivery::kNormal};
      },
      Options{.headers = {{"Server", "test"}}});
  uint16_t port = server->Listen(0).value();
  int fds[2];
  for (int& fd : fds) fd = connectTo(port);
  std::string stall = "GET /stall HTTP/1.1\r\n\r\n";
  ::send(fds[0], stall.data(), stall.size(), MSG_NOSIGNAL);
  std::string idle = "GET /idle HTTP/1.1\r\n\r\n";
  ::send(fds[1], idle.data(), idle.size(), MSG_NOSIGNAL);
  char head[256];
  ssize_t n = ::recv(fds[1], head, sizeof head, 0);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(head, size_t(n)).starts_with("HTTP/1.1 200 OK\r\nServer: test\r\n"));
  server.reset();  // returns only once both connections are over
  for (int fd : fds) {
    EXPECT_LE(::recv(fd, head, sizeof head, 0), 0);
    ::close(fd);
  }
}

}  // namespace
}  // namespace loopback
