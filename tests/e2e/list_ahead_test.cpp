// Lists whose first page says how many follow, fetched ahead (several pages
// in flight at once) against one page at a time: the same bytes on standard
// output and standard error, the same exit status, and a trace that reads in
// page order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/binary.h"
#include "tests/e2e/sandbox.h"

namespace e2e {
namespace {

struct Ran {
  std::string out, err;
  int status;
};

Ran run(const std::vector<std::string>& sandbox_args, const std::vector<std::string>& args,
        const char* in_flight, const std::string& trace = "") {
  Binary bin;
  Sandbox sandbox(bin.Home().Path().string(), sandbox_args);
  EXPECT_TRUE(sandbox.ok());
  bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
  bin.SetEnv("OFFERWRIGHT_MAX_IN_FLIGHT", in_flight);
  if (!trace.empty()) bin.SetEnv("CIRROVA_TRACE", trace.c_str());
  auto r = bin.Run(args);
  return {r.out, r.err, r.status};
}

TEST(ListAhead, SameOutputAsOnePageAtATime) {
  struct Case {
    const char* name;
    std::vector<std::string> sandbox_args, args;
  };
  const Case cases[] = {
      {"offerings, many pages", {"--offerings", "95", "--page-size", "10"}, {"service-offerings"}},
      {"offerings with descriptions, one short page",
       {"--offerings", "3", "--page-size", "10"},
       {"service-offerings", "-d"}},
      {"a verification whose search spans pages",
       {"--services", "25", "--plans", "1", "--page-size", "4"},
       {"service-metadata-verify"}},
      {"a service searched for over many pages, none of that very name",
       {"--services", "25", "--plans", "2", "--page-size", "3"},
       {"service-metadata-verify", "--service", "gen-service"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto one = run(c.sandbox_args, c.args, "1");
    EXPECT_FALSE(one.out.empty());
    for (const char* width : {"2", "8", "64"}) {
      auto ahead = run(c.sandbox_args, c.args, width);
      EXPECT_EQ(ahead.status, one.status) << width;
      EXPECT_EQ(ahead.out, one.out) << width;
      EXPECT_EQ(ahead.err, one.err) << width;
    }
  }
}

// Each exchange whole, the pages in the order they are read.
TEST(ListAhead, TraceReadsInPageOrder) {
  Binary probe;  // for a temporary file name only
  std::string trace = (probe.Home().Path() / "trace.txt").string();
  auto r = run({"--offerings", "95", "--page-size", "10"}, {"service-offerings"}, "8", trace);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string text = probe.Home().Read("trace.txt");
  // Each exchange: "REQUEST: [...]", the request line, ..., "RESPONSE: [",
  // before the next one starts.
  std::vector<int> pages;
  const std::string kRequest = "REQUEST: [", kList = "GET /rest/v2/services?";
  for (size_t at = text.find(kRequest); at != std::string::npos;) {
    size_t next = text.find(kRequest, at + 1);
    std::string exchange = text.substr(at, next == std::string::npos ? next : next - at);
    at = next;
    size_t line = exchange.find('\n');
    ASSERT_NE(line, std::string::npos);
    std::string request_line = exchange.substr(line + 1, exchange.find('\r') - line - 1);
    ASSERT_TRUE(request_line.starts_with(kList)) << request_line;
    EXPECT_NE(exchange.find("\nRESPONSE: ["), std::string::npos) << request_line;
    size_t page = request_line.find("&page=");
    pages.push_back(page == std::string::npos ? 1 : std::stoi(request_line.substr(page + 6)));
  }
  std::vector<int> want;
  for (int page = 1; page <= 10; ++page) want.push_back(page);
  EXPECT_EQ(pages, want) << text.substr(0, 2000);
}

}  // namespace
}  // namespace e2e
