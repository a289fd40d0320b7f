// A loopback server for the broker benchmark, playing the BSS service: GET
// /info says brokers are served here, GET .../serviceBrokers/<name> answers
// a broker. Plain HTTP, or HTTPS with a self-signed certificate made at start
// with --tls. After every request it rewrites STATS_FILE with the requests,
// connections and TLS handshakes seen so far. Writes its port to PORT_FILE;
// runs until killed.
//   service_broker_server PORT_FILE STATS_FILE [--tls]
#include <openssl/ssl.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>

#include "serve_until_killed.h"
#include "tools/loopback/server.h"
#include "tools/loopback/tls.h"

namespace {

std::atomic<int> handshakes{0};
int handshake_mark = -1;

// Counts each connection's first completed handshake (TLS 1.3 may report
// more for messages after it).
void onTLSInfo(const SSL* ssl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
  auto* s = const_cast<SSL*>(ssl);
  if (SSL_get_ex_data(s, handshake_mark) != nullptr) return;
  SSL_set_ex_data(s, handshake_mark, &handshake_mark);
  ++handshakes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "--tls")) {
    std::cerr << "usage: service_broker_server PORT_FILE STATS_FILE [--tls]\n";
    return 2;
  }
  loopback::SslCtxPtr tls;
  if (argc == 4) {
    auto made = loopback::MakeSelfSignedTls();
    if (!made) {
      std::cerr << "service_broker_server: " << made.error().Text() << "\n";
      return 1;
    }
    tls = std::move(made->context);
    handshake_mark = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    SSL_CTX_set_info_callback(tls.get(), onTLSInfo);
  }

  const std::string stats_file = argv[2];
  const std::string broker_prefix = "/crv/provisioning/catalog/v2/serviceBrokers/";
  std::mutex mutex;
  int requests = 0;
  std::set<int> connections;  // the clients' ports
  auto count = [&](const loopback::Request& req) {
    std::lock_guard lock(mutex);
    ++requests;
    connections.insert(req.remote_port);
    std::ofstream(stats_file) << "requests=" << requests << " connections=" << connections.size()
                              << " handshakes=" << handshakes.load() << "\n";
  };
  auto json = [](std::string body) {
    return loopback::Reply{{200, {{"Content-Type", "application/json"}}, std::move(body)}};
  };

  loopback::Server server(
      [&](const loopback::Request& req) {
        if (req.method == "GET" && req.path == "/info") {
          count(req);
          return json(R"({"supports":{"service_broker_cli":true}})");
        }
        std::string name = req.path.substr(std::min(req.path.size(), broker_prefix.size()));
        if (req.method == "GET" && req.path.starts_with(broker_prefix) && !name.empty() &&
            name.find('/') == std::string::npos) {
          count(req);
          return json(R"({"name":")" + name +
                      R"(","created_by":{"user_name":"bench","user_id":"7",)"
                      R"("client_id":"cli"},"owningOrganization":"org",)"
                      R"("owningOrgId":"o-1"})");
        }
        return loopback::Reply{{404, {}, ""}};
      },
      {.tls = tls.get()});
  return bench::ServeUntilKilled(server, argv[1], "service_broker_server");
}
