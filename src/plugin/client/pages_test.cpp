#include "plugin/client/pages.h"

#include <gtest/gtest.h>

namespace plugin::client {
namespace {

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
    auto plan = k.console ? ConsolePages::PlanAhead(k.next, {.total_pages = k.a})
                          : CatalogPages::PlanAhead(k.next, {.limit = k.a, .resource_count = k.b});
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
  auto huge = ConsolePages::PlanAhead(c + "&page=2", {.total_pages = INT64_MAX});
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->Address(huge->count - 1), c + "&page=" + std::to_string(INT64_MAX));
}

// How far a walk may go: what its first page announced and a tenth more.
TEST(WalkLimit, WhatTheFirstPageAnnouncedAndATenthMore) {
  struct Case {
    Pages pages;
    int64_t total_pages, limit, resource_count;
    size_t first_page_size;
    size_t most;
    bool announced;
  };
  const Case cases[] = {
      {Pages::kConsole, 3, 0, 0, 50, 4, true},
      {Pages::kConsole, 1, 0, 0, 50, 2, true},
      {Pages::kConsole, 100, 0, 0, 50, 110, true},
      {Pages::kConsole, 0, 0, 0, 50, kMostPages, false},
      {Pages::kConsole, -5, 0, 0, 50, kMostPages, false},
      {Pages::kConsole, 95000, 0, 0, 50, kMostPages, true},
      {Pages::kConsole, int64_t{1} << 60, 0, 0, 50, kMostPages, false},
      {Pages::kCatalog, 0, 100, 250, 100, 4, true},  // 3 pages
      {Pages::kCatalog, 0, 0, 250, 50, 6, true},     // 5 pages of the first one's size
      {Pages::kCatalog, 0, 100, 0, 100, kMostPages, false},
      {Pages::kCatalog, 7, 0, 0, 0, kMostPages, false},  // total_pages is the console's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total_pages) + " " + std::to_string(c.resource_count));
    const Extent extent{c.total_pages, c.limit, c.resource_count};
    PageLimit limit =
        WalkLimit(c.pages == Pages::kConsole ? ConsolePages::Announced(extent, c.first_page_size)
                                             : CatalogPages::Announced(extent, c.first_page_size));
    EXPECT_EQ(limit.most, c.most);
    EXPECT_EQ(limit.announced, c.announced);
  }
  EXPECT_EQ(WalkTooLong("https://x/list", {4, true}).Text(),
            "The list at https://x/list goes on past 4 pages, more than its first page announced: "
            "stopped.");
  EXPECT_EQ(WalkTooLong("https://x/list", {}).Text(),
            "The list at https://x/list goes on past 100000 pages: stopped.");
}

}  // namespace
}  // namespace plugin::client
