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
// the loopback server (tools/loopback), which hands over requests as they
// were sent: header lines in order, empty values, raw bodies.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/loopback/server.h"

namespace testsupport {

using RecordedRequest = loopback::Request;
using Reply = loopback::Response;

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
