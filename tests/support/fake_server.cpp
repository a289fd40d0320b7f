/*
 * Runs an HTTP or HTTPS server on the loopback address that records each request and answers it
 * from a table of handlers. Fixed replies and sequences are both turned into handlers, so one
 * lookup by exact method and path serves them all, then the fallback, then a 404. One mutex guards
 * the table, the fallback and the record, so tests can change routes or read requests while the
 * server runs. The constructor returns only once the port is known.
 */
#include "tests/support/fake_server.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "tools/loopback/tls.h"

namespace testsupport {

struct FakeServer::Impl {
  bool https = false;
  int port = 0;
  loopback::SslCtxPtr tls;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::map<std::pair<std::string, std::string>, std::function<Reply(const RecordedRequest&)>>
      routes;
  std::function<Reply(const RecordedRequest&)> fallback;
  std::unique_ptr<loopback::Server> server;  // last: stops before the rest goes

  loopback::Reply answer(const RecordedRequest& request) {
    std::function<Reply(const RecordedRequest&)> handler;
    {
      // The lock covers the record and the lookup, and the handler is copied out. It then runs
      // unlocked, so a slow handler blocks no other request and may itself call methods of this
      // server.
      std::lock_guard lock(mutex);
      requests.push_back(request);
      auto it = routes.find({request.method, request.path});
      handler = it != routes.end() ? it->second : fallback;
    }
    return {handler ? handler(request) : Reply{404, {{"Content-Type", "text/plain"}}, "no route"}};
  }
};

FakeServer::FakeServer() : FakeServer(false) {}

std::unique_ptr<FakeServer> FakeServer::Https() {
  return std::unique_ptr<FakeServer>(new FakeServer(true));
}

FakeServer::FakeServer(bool https) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.https = https;
  if (https) {
    auto made = loopback::MakeSelfSignedTls();
    if (!made) throw std::runtime_error(made.error().Text());
    impl.tls = std::move(made->context);
  }
  // The lambda keeps a reference to the Impl, which lives on the heap at a fixed address and stops
  // the server before its other members go.
  impl.server = std::make_unique<loopback::Server>(
      [&impl](const RecordedRequest& request) { return impl.answer(request); },
      loopback::Options{.tls = impl.tls.get()});
  auto port = impl.server->Listen(0);
  if (!port) throw std::runtime_error("cannot start the fake server: " + port.error().Text());
  impl.port = *port;
}

FakeServer::~FakeServer() { impl_->server->Stop(); }

std::string FakeServer::URL() const {
  return std::string(impl_->https ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(impl_->port);
}

int FakeServer::Port() const { return impl_->port; }

void FakeServer::Route(const std::string& method, const std::string& path, Reply reply) {
  Handle(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeServer::Sequence(const std::string& method, const std::string& path,
                          std::vector<Reply> replies) {
  // `std::function` needs a handler that can be copied and a mutex cannot be, so the copies share
  // one counter through the pointer.
  auto state = std::make_shared<std::pair<std::mutex, size_t>>();
  Handle(method, path, [state, replies = std::move(replies)](const RecordedRequest&) {
    std::lock_guard lock(state->first);
    if (replies.empty()) return Reply{404, {}, "no route"};
    // The last reply repeats: with two replies, calls get index 0, 1, 1 and so on.
    size_t index = std::min(state->second, replies.size() - 1);
    ++state->second;
    return replies[index];
  });
}

void FakeServer::Handle(const std::string& method, const std::string& path,
                        std::function<Reply(const RecordedRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}] = std::move(handler);
}

void FakeServer::Fallback(std::function<Reply(const RecordedRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

std::vector<RecordedRequest> FakeServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void FakeServer::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

}  // namespace testsupport
