#include "plugin/api/escape.h"

#include <gtest/gtest.h>

namespace plugin::api {
namespace {

// Every operation that puts a name into a path (brokers, offerings,
// templates, catalog entries) goes through escapePathName: no name may leave
// its one path element, add a query or reach another resource.
TEST(EscapePathName, NoNameLeavesItsPathElement) {
  constexpr std::string_view kCatalogKept = ":@";
  struct Case {
    std::string_view name;
    std::string_view kept;
    std::string_view want;
  };
  const Case cases[] = {
      {"broker-1.2_3~", "", "broker-1.2_3~"},
      {"my broker/1", "", "my%20broker%2F1"},
      {"a+b c", "", "a%2Bb%20c"},
      {"a%sb", "", "a%25sb"},
      {"a b?c=d#e", "", "a%20b%3Fc%3Dd%23e"},
      {"x:y@z", "", "x%3Ay%40z"},
      {"caf\xc3\xa9", "", "caf%C3%A9"},
      {"", "", ""},
      // Dots alone would be cleaned away into "this folder" or "the one above".
      {".", "", "%2E"},
      {"..", "", "%2E%2E"},
      {"...", "", "..."},
      {".a", "", ".a"},
      {"../reload", "", "..%2Freload"},
      // The resource catalog's IDs keep their colons and at signs.
      {"crn:v1:x@y-1.2_3~", kCatalogKept, "crn:v1:x@y-1.2_3~"},
      {".", kCatalogKept, "%2E"},
      {"..", kCatalogKept, "%2E%2E"},
      {"../reload", kCatalogKept, "..%2Freload"},
      {"a b?c=d#e%", kCatalogKept, "a%20b%3Fc%3Dd%23e%25"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapePathName(c.name, c.kept), c.want) << c.name << " keeping " << c.kept;
  }
}

}  // namespace
}  // namespace plugin::api
