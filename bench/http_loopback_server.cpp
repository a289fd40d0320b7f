// A loopback HTTP server for the HTTP benchmarks: answers GET /item/<n> with
// a small JSON body, keeps connections alive, and writes its port to the file
// named by its only argument. Runs until killed.
#include <httplib.h>

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: http_loopback_server PORT_FILE\n";
    return 2;
  }
  httplib::Server server;
  server.set_keep_alive_max_count(1000000);
  server.set_tcp_nodelay(true);  // no Nagle delay between header and body writes
  server.Get(R"(/item/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(R"({"id":")" + std::string(req.matches[1]) +
                        R"(","name":"offering","metadata":{"rc_compatible":true}})",
                    "application/json");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::ofstream(argv[1]) << port << "\n";
  return server.listen_after_bind() ? 0 : 1;
}
