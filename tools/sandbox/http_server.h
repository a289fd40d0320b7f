// A small concurrent HTTP/1.1 server on 127.0.0.1: one thread per
// connection, keep-alive, Content-Length and chunked request bodies, optional
// TLS, a fixed delay per answer, and deliberately broken deliveries (reset,
// truncated, stalled) for fault injection.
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
#include <vector>

#include "sdk/common/error.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace sandbox {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target up to "?", still percent-encoded
  std::string query;   // after "?", still encoded; empty when none
  std::vector<Header> headers;
  std::string body;

  // The first header of that name (letter case ignored), or nullptr.
  const std::string* Find(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<Header> headers;  // besides Content-Type, Content-Length, Connection
  std::string body;
};

// How an answer leaves the server.
enum class Delivery {
  kNormal,
  kReset,     // the connection is reset before anything is written
  kTruncate,  // the head and half the body, then the connection is closed
  kStall,     // nothing is written; the connection stays open until the peer leaves
};

struct Reply {
  Response response;
  Delivery delivery = Delivery::kNormal;
};

using Handler = std::function<Reply(const Request&)>;

const char* ReasonPhrase(int status);

class HttpServer {
 public:
  // `tls` (not owned, may be null) must outlive the server.
  HttpServer(Handler handler, std::chrono::milliseconds latency, SSL_CTX* tls);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port), starts accepting, and returns
  // the bound port.
  sdk::Result<uint16_t> Listen(uint16_t port);
  // Stops accepting, ends every connection and waits for their threads.
  void Stop();

 private:
  void acceptLoop();
  void serve(int fd);
  bool waitLatency();

  Handler handler_;
  std::chrono::milliseconds latency_;
  SSL_CTX* tls_;
  int listen_fd_ = -1;
  std::thread acceptor_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::set<int> open_;  // sockets of live connections
  int active_ = 0;      // connection threads still running
};

}  // namespace sandbox
