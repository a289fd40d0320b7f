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

namespace {

// One offering of a realistic size (about 1 KB, like a platform's service).
std::string offering(int n) {
  std::string id = std::to_string(n);
  std::string guid = "6a1f" + std::string(8 - std::min<size_t>(8, id.size()), '0') + id +
                     "-3c2e-4d5f-9a8b-0c1d2e3f4a5b";
  return R"({"metadata":{"guid":")" + guid + R"(","url":"/v2/services/)" + guid +
         R"(","created_at":"2019-04-12T08:15:31Z","updated_at":"2023-11-02T17:45:09Z"},)"
         R"("entity":{"label":"offering-)" +
         id + R"(","provider":null,"url":null,"description":"Managed database service number )" +
         id +
         R"( with automated backups and scaling","long_description":null,"version":null,)"
         R"("info_url":null,"active":true,"bindable":true,"unique_id":"svc-)" +
         id + R"(","extra":"{\"displayName\":\"Offering )" + id +
         R"(\",\"imageUrl\":\"https://assets.example.com/icons/offering.svg\",\"documentationUrl\":\"https://docs.example.com/offerings\",\"supportUrl\":\"https://support.example.com\"}",)"
         R"("tags":["database","managed","eu"],"requires":[],"documentation_url":null,)"
         R"("service_broker_guid":"0b6c5d4e-1f2a-4b3c-8d9e-0f1a2b3c4d5e","plan_updateable":false,)"
         R"("ace_longDescription":"A longer description of offering )" +
         id +
         R"( as the console shows it to service providers.",)"
         R"("service_plans_url":"/v2/services/)" +
         guid + R"(/service_plans"}})";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: offerings_loopback_server PORT_FILE COUNT PAGE_SIZE\n";
    return 2;
  }
  const int count = std::stoi(argv[2]);
  const int page_size = std::stoi(argv[3]);
  const int pages = std::max(1, (count + page_size - 1) / page_size);
  std::vector<std::string> bodies;
  for (int p = 1; p <= pages; ++p) {
    std::string next =
        p < pages ? "/v2/services?inline-relations-depth=1&page=" + std::to_string(p + 1) : "";
    std::string body = R"({"total_results":)" + std::to_string(count) + R"(,"total_pages":)" +
                       std::to_string(pages) + R"(,"prev_url":null,)" + R"("next_url":")" + next +
                       R"(","resources":[)";
    for (int n = (p - 1) * page_size; n < std::min(count, p * page_size); ++n) {
      if (n > (p - 1) * page_size) body += ",";
      body += offering(n);
    }
    body += "]}";
    bodies.push_back(std::move(body));
  }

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
