#include "plugin/client/pages.h"

#include <gtest/gtest.h>

namespace plugin::client {
namespace {

TEST(SameOrigin, SchemeHostAndEffectivePort) {
  struct Case {
    const char* next;
    bool same;
  };
  const Case cases[] = {
      {"https://rc.example/api/v1?offset=50", true},
      {"https://RC.Example:443/x", true},
      {"HTTPS://rc.example/x", true},
      {"http://rc.example/x", false},
      {"https://rc.example:8443/x", false},
      {"https://rc.example.evil/x", false},
      {"https://evil.example/x", false},
  };
  auto origin = sdk::http::ParseUrl("https://rc.example/api/v1");
  ASSERT_TRUE(origin);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    auto next = sdk::http::ParseUrl(c.next);
    ASSERT_TRUE(next);
    EXPECT_EQ(SameOrigin(*origin, *next), c.same);
  }
}

// The pages after the first, from the first page's link and what the page
// says of the list's length.
TEST(Plan, AddressesOfThePagesThatFollow) {
  struct Case {
    bool console;
    std::string next;
    int64_t a, b;                   // console: total_pages; catalog: limit, resource_count
    std::vector<std::string> want;  // empty: no plan
  };
  const std::string c = "https://c.example/rest/v2/services?inline-relations-depth=1";
  const std::string r = "https://rc.example/api/v1?include=%2A&limit=10";
  const Case cases[] = {
      {true, c + "&page=2", 4, 0, {c + "&page=2", c + "&page=3", c + "&page=4"}},
      {true,
       "https://c.example/rest/v2/services?page=2&q=label%3Aa",
       3,
       0,
       {"https://c.example/rest/v2/services?page=2&q=label%3Aa",
        "https://c.example/rest/v2/services?page=3&q=label%3Aa"}},
      {true, c + "&page=2", 2, 0, {c + "&page=2"}},
      {true, c + "&page=2", 1, 0, {}},   // fewer pages than the link says
      {true, c + "&page=2", 0, 0, {}},   // the page says nothing
      {true, c, 4, 0, {}},               // no page number
      {true, c + "&page=02", 4, 0, {}},  // not written plainly
      {true, c + "&page=-2", 4, 0, {}},
      {true, c + "&page=2&page=3", 4, 0, {}},
      {true, c + "&page=2#x", 4, 0, {}},
      {true, c + "&apage=2", 4, 0, {}},
      {false, r + "&offset=10", 10, 35, {r + "&offset=10", r + "&offset=20", r + "&offset=30"}},
      {false, r + "&offset=10", 10, 30, {r + "&offset=10", r + "&offset=20"}},
      {false, r + "&offset=10", 10, 10, {}},  // nothing after the first page
      {false, r + "&offset=10", 0, 35, {}},
      {false,
       "https://rc.example/api/v1?offset=0",
       5,
       11,
       {"https://rc.example/api/v1?offset=0", "https://rc.example/api/v1?offset=5",
        "https://rc.example/api/v1?offset=10"}},
      {false, r, 10, 35, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.next);
    auto plan = k.console ? PlanConsolePages(k.next, k.a) : PlanCatalogPages(k.next, k.a, k.b);
    if (k.want.empty()) {
      EXPECT_FALSE(plan);
      continue;
    }
    ASSERT_TRUE(plan);
    std::vector<std::string> got;
    for (size_t i = 0; i < plan->count; ++i) got.push_back(plan->Address(i));
    EXPECT_EQ(got, k.want);
  }
  // A list that says it is huge plans lazily: nothing is made up front.
  auto huge = PlanConsolePages(c + "&page=2", INT64_MAX);
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->Address(huge->count - 1), c + "&page=" + std::to_string(INT64_MAX));
}

}  // namespace
}  // namespace plugin::client
