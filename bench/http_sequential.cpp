// Sends COUNT sequential GETs of BASE/item/<i> through one REST client built
// the way the API clients build theirs (network transport inside the trace
// transport, tracing off) and decodes each JSON answer.
// Usage: http_sequential BASE COUNT
#include <cstdlib>
#include <iostream>
#include <memory>

#include "sdk/http/sender.h"
#include "sdk/rest/client.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: http_sequential BASE COUNT\n";
    return 2;
  }
  std::string base = argv[1];
  int count = std::atoi(argv[2]);
  sdk::rest::Client client(sdk::http::NewTracedSender({}));
  client.DefaultHeader.Set("User-Agent", "offerwright CLI plugin v 0.2.8 /linux");
  for (int i = 0; i < count; ++i) {
    auto request = sdk::rest::GetRequest(base + "/item/" + std::to_string(i));
    sdk::json::Value item;
    auto outcome = client.Do(request, item);
    if (!outcome) {
      std::cerr << outcome.error->Text() << "\n";
      return 1;
    }
    if (item["id"] != sdk::json::Value(std::to_string(i))) {
      std::cerr << "unexpected answer for item " << i << "\n";
      return 1;
    }
  }
  return 0;
}
