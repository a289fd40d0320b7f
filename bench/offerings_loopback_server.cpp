// A loopback console for the service offering benchmark: serves COUNT
// offerings in pages of PAGE_SIZE under /rest/v2/services (page 1 without a
// "page" parameter, page N with page=N), each page naming the next in
// "next_url" and the last with an empty one. Every page is built before the
// port is published, so the server costs only the writing. Writes its port to
// PORT_FILE and runs until killed.
#include <iostream>
#include <string>
#include <vector>

#include "offerings_pages.h"
#include "sdk/http/url.h"
#include "serve_until_killed.h"
#include "tools/loopback/server.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: offerings_loopback_server PORT_FILE COUNT PAGE_SIZE\n";
    return 2;
  }
  const int count = std::stoi(argv[2]);
  const int page_size = std::stoi(argv[3]);
  const std::vector<std::string> bodies = bench::OfferingPages(count, page_size);
  const int pages = static_cast<int>(bodies.size());

  loopback::Server server([&](const loopback::Request& req) {
    if (req.method != "GET" || req.path != "/rest/v2/services") {
      return loopback::Reply{{404, {}, ""}};
    }
    auto query = sdk::http::ParseQuery(req.query);
    auto page = query.find("page");
    int p = page == query.end() ? 1 : std::atoi(page->second.front().c_str());
    if (p < 1 || p > pages) return loopback::Reply{{404, {}, ""}};
    return loopback::Reply{{200, {{"Content-Type", "application/json"}}, bodies[p - 1]}};
  });
  return bench::ServeUntilKilled(server, argv[1], "offerings_loopback_server");
}
