#include "sdk/trace/sanitize.h"

#include <re2/re2.h>

namespace sdk::trace {
namespace {

// The patterns match byte by byte: trace text is whatever was sent or
// received, and a byte that is not valid UTF-8 must neither end a masked value
// early nor keep a credential from being found. Every byte of the text, valid
// UTF-8 or not, stays as it is outside the masked values.
RE2::Options byteWise() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

// Compiled on the first call, never at start-up.
const RE2& headerRule() {
  static const RE2 re("(?im)^(Authorization|X-Auth-Token|Proxy-Authorization|Cookie|Set-Cookie):.*",
                      byteWise());
  return re;
}

const RE2& formRule() {
  static const RE2 re(
      "((?:[A-Za-z0-9_]*_)?token|password|apikey|passcode|secret[A-Za-z0-9_]*)=[^&]*(&?)",
      byteWise());
  return re;
}

const RE2& jsonRule() {
  static const RE2 re(
      "(?i)\"([^\"]*(?:token|password|apikey|passcode|secret)[^\"]*)\"\\s*:\\s*"
      "\"(?:[^\"\\\\]|\\\\(?:[\\s\\S]|\\z))*(?:\"|\\z)",
      byteWise());
  return re;
}

// The same member inside a JSON text that is itself a string of the JSON
// around it ({"data":"{\"access_token\":\"...\"}"}): its quotes come
// escaped, and so does every escape of its value (a quote in it reads \\\").
const RE2& nestedJsonRule() {
  static const RE2 re(
      R"re((?i)\\"([^"\\]*(?:token|password|apikey|passcode|secret)[^"\\]*)\\"\s*:\s*\\")re"
      R"re((?:[^\\]|\\\\\\[\s\S]|\\\\[^\\]|\\[^"\\]|\\{1,3}\z)*(?:\\"|\z))re",
      byteWise());
  return re;
}

// The password of a URL's user information ("https://user:password@host"),
// as transport errors and endpoints quote it: up to the last "@" before the
// host, so that an unescaped "@" in the password does not end it early.
const RE2& urlPasswordRule() {
  static const RE2 re("([A-Za-z][A-Za-z0-9+.\\-]*://[^\\s/?#@:\"]*):[^\\s/?#\"]*@", byteWise());
  return re;
}

}  // namespace

std::string Sanitize(std::string_view text) {
  std::string out(text);
  const std::string hidden(kPrivateDataPlaceholder);
  RE2::GlobalReplace(&out, headerRule(), "\\1: " + hidden);
  RE2::GlobalReplace(&out, formRule(), "\\1=" + hidden + "\\2");
  RE2::GlobalReplace(&out, nestedJsonRule(), R"(\\"\1\\":\\")" + hidden + R"(\\")");
  RE2::GlobalReplace(&out, jsonRule(), "\"\\1\":\"" + hidden + "\"");
  return HideURLPasswords(out, hidden);
}

std::string HideURLPasswords(std::string_view text, std::string_view replacement) {
  std::string out(text);
  std::string rewrite = "\\1:";
  // RE2 reads backslashes in the rewrite string as group references.
  for (char c : replacement) {
    if (c == '\\') rewrite += '\\';
    rewrite += c;
  }
  RE2::GlobalReplace(&out, urlPasswordRule(), rewrite + "@");
  return out;
}

}  // namespace sdk::trace
