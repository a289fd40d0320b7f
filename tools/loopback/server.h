// The one HTTP/1.1 server of the tests, the sandbox and the benchmarks, on
// 127.0.0.1: one thread per connection, keep-alive, Content-Length and
// chunked request bodies, "Expect: 100-continue", optional TLS, a fixed delay
// per answer, and deliberately broken deliveries for fault injection.
//
// Requests reach the handler as they were sent: header lines in order of
// arrival with their names as written and empty values kept, raw bodies,
// the target unchanged (an absolute URL when the server plays a proxy).
//
//   loopback::Server server([](const loopback::Request& req) {
//     return loopback::Reply{{200, {{"Content-Type", "application/json"}}, "{}"}};
//   });
//   auto port = server.Listen(0);  // a free port
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/common/error.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace loopback {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string target;   // as sent: path and query, or an absolute URL
  std::string path;     // the target up to "?", still percent-encoded
  std::string query;    // after "?", still encoded; empty when none
  Headers headers;      // in order of arrival, names as sent
  std::string body;     // raw bytes (a chunked body joined)
  int remote_port = 0;  // tells connections apart

  // The first value of the header (name in any letter case), or nullptr.
  const std::string* Find(std::string_view name) const;
  // The first value of the header, "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const { return Find(name) != nullptr; }
  size_t HeaderCount(std::string_view name) const;
};

struct Response {
  int status = 200;
  // Written in order, as given. The server adds Content-Length (not to 1xx,
  // 204 and 304 answers) and Connection.
  Headers headers;
  std::string body;
};

// How an answer leaves the server.
enum class Delivery {
  kNormal,
  kReset,     // the connection is reset before anything is written
  kTruncate,  // the head and half the body, then the connection is closed
  kStall,     // nothing is written; the connection stays open until the peer leaves
  kBadJson,   // a complete 2xx JSON answer whose body no JSON reader accepts
  kEmpty,     // a complete 2xx answer without a body
};

struct Reply {
  Response response;
  Delivery delivery = Delivery::kNormal;
};

using Handler = std::function<Reply(const Request&)>;

struct Options {
  SSL_CTX* tls = nullptr;                // HTTPS when set; not owned, must outlive the server
  std::chrono::milliseconds latency{0};  // waited before each answer
  Headers headers = {};                  // written first in every answer
};

class Server {
 public:
  // `handler` runs on the connections' threads, several at once.
  explicit Server(Handler handler, Options options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port), starts accepting, and returns
  // the bound port.
  sdk::Result<uint16_t> Listen(uint16_t port);
  // Stops accepting, ends every connection and waits for their threads.
  void Stop();

 private:
  void acceptLoop();
  void serve(int fd, int remote_port);
  bool waitLatency();
  std::string head(const Response& r, size_t length, bool keep_alive) const;

  Handler handler_;
  Options options_;
  int listen_fd_ = -1;
  std::thread acceptor_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::set<int> open_;  // sockets of live connections
  int active_ = 0;      // connection threads still running
};

}  // namespace loopback
