#include "plugin/api/escape.h"

#include <gtest/gtest.h>

namespace plugin::api {
namespace {

TEST(Escape, FormEscapingWithSpacesAsPercent20) {
  EXPECT_EQ(escape("my broker/1"), "my%20broker%2F1");
  EXPECT_EQ(escape("a+b c"), "a%2Bb%20c");
  EXPECT_EQ(escape("a%sb"), "a%25sb");
  EXPECT_EQ(escape(""), "");
}

}  // namespace
}  // namespace plugin::api
