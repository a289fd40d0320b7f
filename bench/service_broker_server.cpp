// A loopback server for the broker benchmark, playing the BSS service: GET
// /info says brokers are served here, GET .../serviceBrokers/<name> answers
// a broker. Plain HTTP, or HTTPS when given a certificate and key. After every
// request it rewrites STATS_FILE with the requests, connections and TLS
// handshakes seen so far. Writes its port to PORT_FILE; runs until killed.
//   service_broker_server PORT_FILE STATS_FILE [CERT KEY]
#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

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
  if (argc != 3 && argc != 5) {
    std::cerr << "usage: service_broker_server PORT_FILE STATS_FILE [CERT KEY]\n";
    return 2;
  }
  std::unique_ptr<httplib::Server> server;
  if (argc == 5) {
    auto tls = std::make_unique<httplib::SSLServer>(argv[3], argv[4]);
    if (!tls->is_valid()) {
      std::cerr << "service_broker_server: cannot load the certificate or key\n";
      return 1;
    }
    handshake_mark = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    SSL_CTX_set_info_callback(tls->ssl_context(), onTLSInfo);
    server = std::move(tls);
  } else {
    server = std::make_unique<httplib::Server>();
  }
  server->set_keep_alive_max_count(1000000);
  server->set_tcp_nodelay(true);

  const std::string stats_file = argv[2];
  std::mutex mutex;
  int requests = 0;
  std::set<std::pair<std::string, int>> connections;
  auto count = [&](const httplib::Request& req) {
    std::lock_guard lock(mutex);
    ++requests;
    connections.emplace(req.remote_addr, req.remote_port);
    std::ofstream(stats_file) << "requests=" << requests << " connections=" << connections.size()
                              << " handshakes=" << handshakes.load() << "\n";
  };

  server->Get("/info", [&](const httplib::Request& req, httplib::Response& res) {
    count(req);
    res.set_content(R"({"supports":{"service_broker_cli":true}})", "application/json");
  });
  server->Get(R"(/crv/provisioning/catalog/v2/serviceBrokers/([^/]+))",
              [&](const httplib::Request& req, httplib::Response& res) {
                count(req);
                res.set_content(R"({"name":")" + std::string(req.matches[1]) +
                                    R"(","created_by":{"user_name":"bench","user_id":"7",)"
                                    R"("client_id":"cli"},"owningOrganization":"org",)"
                                    R"("owningOrgId":"o-1"})",
                                "application/json");
              });
  int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::ofstream(argv[1]) << port << "\n";
  return server->listen_after_bind() ? 0 : 1;
}
