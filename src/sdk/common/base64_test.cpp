/*
 * Runs a table of texts through Base64Encode and back through Base64Decode, with and without
 * padding, then feeds the decoder malformed texts.
 */
#include "sdk/common/base64.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

TEST(Base64, EncodesWithAndWithoutPadding) {
  struct Case {
    std::string_view bytes, padded, unpadded;
  };
  const Case cases[] = {
      {"", "", ""},          {"cf:", "Y2Y6", "Y2Y6"},
      {"ab", "YWI=", "YWI"}, {"cv:zx", "Y3Y6eng=", "Y3Y6eng"},
      {"a", "YQ==", "YQ"},   {std::string_view("\xfb\xff\x00", 3), "+/8A", "+/8A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.padded);
    EXPECT_EQ(Base64Encode(c.bytes, false), c.unpadded);
    EXPECT_EQ(Base64Decode(c.padded), std::string(c.bytes)) << c.padded;
    EXPECT_EQ(Base64Decode(c.unpadded), std::string(c.bytes)) << c.unpadded;
  }
}

TEST(Base64, RefusesWhatNoEncodingGives) {
  // In turn: one character left over (twice), data after padding, padding in second place, padding
  // before the last group, two texts with bytes outside the alphabet, and a group of nothing but
  // padding.
  for (std::string_view text :
       {"Y", "Y2Y6Y", "YW=I", "Y=Y6", "YWI=YWI=", "YW I", "YW-_", "Y2Y6===="}) {
    EXPECT_EQ(Base64Decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace sdk
