// What a loopback server received, as one text to search for what must (or
// must never) have been sent: each request's line, headers and body.
#pragma once

#include <string>

#include "tests/support/fake_server.h"

namespace e2e {

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline std::string Received(const testsupport::FakeServer& server) {
  std::string all;
  for (const testsupport::RecordedRequest& r : server.Requests()) {
    all += r.method + " " + r.target + "\n";
    for (const auto& [name, value] : r.headers) all += name + ": " + value + "\n";
    all += r.body + "\n";
  }
  return all;
}

}  // namespace e2e
