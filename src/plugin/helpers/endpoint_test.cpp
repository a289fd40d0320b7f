#include "plugin/helpers/endpoint.h"

#include <gtest/gtest.h>

namespace plugin::helpers {
namespace {

TEST(NormalizeEndpoint, Cases) {
  struct Case {
    const char* in;
    const char* want;
  };
  static const Case kCases[] = {
      {"console.example.com", "https://console.example.com"},
      {"http://console.example.com/", "http://console.example.com"},
      {"https://console.example.com", "https://console.example.com"},
      {"https://console.example.com//", "https://console.example.com/"},
      {"", "https://"},
      {"/", "https://"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeEndpoint(c.in), c.want);
  }
}

}  // namespace
}  // namespace plugin::helpers
