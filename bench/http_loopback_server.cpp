// A loopback HTTP server for the HTTP benchmarks: answers GET /item/<n> with
// a small JSON body, keeps connections alive, and writes its port to the file
// named by its only argument. Runs until killed.
#include <iostream>

#include "serve_until_killed.h"
#include "tools/loopback/server.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: http_loopback_server PORT_FILE\n";
    return 2;
  }
  loopback::Server server([](const loopback::Request& req) {
    if (req.method != "GET" || !req.path.starts_with("/item/")) {
      return loopback::Reply{{404, {}, ""}};
    }
    return loopback::Reply{{200,
                            {{"Content-Type", "application/json"}},
                            R"({"id":")" + req.path.substr(6) +
                                R"(","name":"offering","metadata":{"rc_compatible":true}})"}};
  });
  return bench::ServeUntilKilled(server, argv[1], "http_loopback_server");
}
