// A loopback HTTP or HTTPS server for tests: answers from scripted routes and
// records every request it receives. HTTPS uses a self-signed certificate
// made when the server starts (so clients must skip verification).
//
//   testsupport::FakeServer server;                       // or FakeServer::Https()
//   server.Route("GET", "/v2/info", {200, {{"Content-Type", "application/json"}}, "{}"});
//   server.Sequence("POST", "/oauth/token", {{401, {}, ""}, {200, {}, R"({"a":1})"}});
//   ... send to server.URL() + "/v2/info" ...
//   auto requests = server.Requests();                    // in order of arrival
//   EXPECT_EQ(requests[0].Header("Authorization"), "bearer x");
//
// Requests without a route get 404 with the body "no route". The server
// listens on 127.0.0.1 on an ephemeral port and stops when destroyed. It is
// a small HTTP/1.1 server of its own (keep-alive, Content-Length and chunked
// request bodies, "Expect: 100-continue") so that it records requests as
// they were sent: header lines in order, empty values, raw bodies.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string path;    // target without the query, as sent (an absolute URL for a proxy)
  std::string query;   // raw query, without "?"
  std::string target;  // the request target as sent
  // Header lines in order of arrival, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;     // raw body bytes (multipart bodies included)
  int remote_port = 0;  // tells connections apart

  // First value of the header (name in any case), "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  size_t HeaderCount(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class FakeServer {
 public:
  FakeServer();  // plain HTTP
  static std::unique_ptr<FakeServer> Https();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string URL() const;
  int Port() const;

  // Always answers `method` `path` (exact path, no query) with `reply`.
  void Route(const std::string& method, const std::string& path, Reply reply);
  // Answers with the replies in turn; after the last, the last again.
  void Sequence(const std::string& method, const std::string& path, std::vector<Reply> replies);
  // Answers with whatever `handler` returns.
  void Handle(const std::string& method, const std::string& path,
              std::function<Reply(const RecordedRequest&)> handler);
  // Answers every request that no route matches (proxy tests, catch-alls).
  void Fallback(std::function<Reply(const RecordedRequest&)> handler);

  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

 private:
  explicit FakeServer(bool https);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
