// A loopback console for the service offering benchmark: serves COUNT
// offerings in pages of PAGE_SIZE under /rest/v2/services (page 1 without a
// "page" parameter, page N with page=N), each page naming the next in
// "next_url" and the last with an empty one. Every page is built before the
// port is published, so the server costs only the writing. Writes its port to
// PORT_FILE and runs until killed.
#include <httplib.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "offerings_pages.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: offerings_loopback_server PORT_FILE COUNT PAGE_SIZE\n";
    return 2;
  }
  const int count = std::stoi(argv[2]);
  const int page_size = std::stoi(argv[3]);
  std::vector<std::string> bodies = bench::OfferingPages(count, page_size);
  const int pages = static_cast<int>(bodies.size());

  httplib::Server server;
  server.set_keep_alive_max_count(1000000);
  server.set_tcp_nodelay(true);
  server.Get("/rest/v2/services", [&](const httplib::Request& req, httplib::Response& res) {
    int p = req.has_param("page") ? std::stoi(req.get_param_value("page")) : 1;
    if (p < 1 || p > pages) {
      res.status = 404;
      return;
    }
    res.set_content(bodies[p - 1], "application/json");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::ofstream(argv[1]) << port << "\n";
  return server.listen_after_bind() ? 0 : 1;
}
