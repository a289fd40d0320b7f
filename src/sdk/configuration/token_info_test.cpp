/*
 * Checks both token readers by wrapping JSON payloads into tokens and comparing the resulting
 * records with expected ones. The local helpers do the encoding, so the inputs do not depend on
 * the library's own base64 code. Tables cover claims and malformed tokens, and a separate test
 * covers encoded lengths.
 */
#include "sdk/configuration/token_info.h"

#include <gtest/gtest.h>

#include <string>

namespace sdk::configuration {
namespace {

// Standard base64 without padding, as tokens carry it.
std::string b64(std::string_view in) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // The casts keep a signed char such as \xfb from spreading its sign bit over the other bytes.
    // The bytes 7b 22 65 give the indexes 30, 50, 9 and 37, hence "eyJl".
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(n >> k) & 63];
  }
  // One byte left over fills two characters and two bytes fill three, with the unused low bits
  // zero.
  if (in.size() - i == 1) {
    uint32_t n = uint8_t(in[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (in.size() - i == 2) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

// The payload needs a character that differs between the alphabets: in the url-safe case the bytes
// 22 fb ff encode to "Ivv/", which becomes "Ivv_".
std::string urlSafe(std::string s) {
  for (char& c : s) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return s;
}

// Only the middle segment is decoded, so "h" and "s" need not be valid base64.
std::string token(std::string_view payload) { return "bearer h." + b64(payload) + ".s"; }

TEST(TokenInfo, UAAClaims) {
  static const struct {
    std::string name;
    std::string token;
    UAATokenInfo want;
  } kCases[] = {
      {"full",
       token(R"({"user_name":"ann","email":"a@x","user_id":"u1","exp":1})"),
       {"ann", "a@x", "u1"}},
      {"other letter case", token(R"({"User_Name":"ann"})"), {"ann", "", ""}},
      {"number claim empties all", token(R"({"user_name":"ann","user_id":5})"), {}},
      {"empty token", "", {}},
      {"no type word", "h." + b64(R"({"user_name":"ann"})") + ".s", {}},
      {"two segments", "bearer h." + b64(R"({"user_name":"ann"})"), {}},
      {"trailing text", token(R"({"user_name":"ann"} x)"), {}},
      {"not an object", token(R"(["ann"])"), {}},
      {"null payload", token("null"), {}},
      {"empty payload", "bearer h..s", {}},
      {"url-safe alphabet", "bearer h." + urlSafe(b64("{\"email\":\"\xfb\xff\"}")) + ".s", {}},
      {"padding inside", "bearer h." + b64(R"({"email":"a"})") + "==A.s", {}},
      {"binary payload", token(std::string("\0\xff{", 3)), {}},
      {"deep nesting", token(std::string(50000, '[')), {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NewUAATokenInfo(c.token), c.want);
  }
}

TEST(TokenInfo, PaddingRestoredByLength) {
  // Payload lengths giving base64 remainders 0, 2 and 3.
  for (std::string email : {"ab", "abc", "abcd"}) {
    // The JSON around the address takes 12 bytes, so the payloads of 14, 15 and 16 bytes encode to
    // 19, 20 and 22 characters.
    std::string payload = R"({"email":")" + email + R"("})";
    SCOPED_TRACE(payload + " -> " + b64(payload));
    EXPECT_EQ(NewUAATokenInfo(token(payload)).Email, email);
  }
  // Remainder 1 never decodes.
  std::string whole = b64(R"({"email":"abcdef"})");
  // 18 bytes encode to 24 characters; the "A" added below makes 25, and the six bits of a lone
  // character cannot hold a byte.
  ASSERT_EQ(whole.size() % 4, 0u);
  EXPECT_EQ(NewUAATokenInfo("bearer h." + whole + ".s").Email, "abcdef");
  EXPECT_EQ(NewUAATokenInfo("bearer h." + whole + "A.s"), UAATokenInfo{});
}

TEST(TokenInfo, IAMClaims) {
  static const struct {
    std::string name;
    std::string token;
    IAMTokenInfo want;
  } kCases[] = {
      {"full",
       token(R"({"iam_id":"IBMid-1","email":"e","account":{"bss":"b1","ims":"i1"}})"),
       {"IBMid-1", "e", {"b1", "i1"}}},
      {"no account", token(R"({"iam_id":"IBMid-1","email":"e"})"), {"IBMid-1", "e", {}}},
      {"account not object", token(R"({"iam_id":"IBMid-1","account":"b"})"), {}},
      {"extra segments", token(R"({"iam_id":"x"})") + ".more", {"x", "", {}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Comparing whole records shows that an account of the wrong type also empties the valid
    // iam_id.
    EXPECT_EQ(NewIAMTokenInfo(c.token), c.want);
  }
}

}  // namespace
}  // namespace sdk::configuration
