// Credential masking runs over every traced request and response: any text
// is masked without a crash, and a credential's value is hidden whole, every
// byte of it, whether or not the bytes are valid UTF-8 (a password member
// whose value is a JSON string, an Authorization header, a form parameter).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/trace/sanitize.h"

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

// The fuzzer's bytes without those in `drop`.
std::string without(const std::string& text, std::string_view drop) {
  std::string out;
  for (char c : text) {
    if (drop.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)sdk::trace::Sanitize(text);

  // The fuzzer's bytes as the value of a password member, escaped as JSON
  // writers escape, with bytes from 0x80 up passed as they are: the value
  // must not reach the output.
  std::string value;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      value += '\\';
      value += static_cast<char>(c);
    } else if ((c >= 0x20 && c < 0x7f) || c >= 0x80) {
      value += static_cast<char>(c);
    }
  }
  std::string body = "{\"user\":\"u\",\"password\":\"" + value + "\",\"n\":1}";
  std::string masked = sdk::trace::Sanitize(body);
  const std::string hidden_member = "{\"user\":\"u\",\"password\":\"[PRIVATE DATA HIDDEN]\"";
  if (value.find('=') == std::string::npos) {
    expect(masked == hidden_member + ",\"n\":1}");
  } else {
    // A form-like "token=" inside the value may hide more than the value
    // itself, never less.
    expect(masked.starts_with(hidden_member));
  }

  // The bytes as an Authorization header's value: the line is hidden whole.
  std::string header =
      "GET / HTTP/1.1\r\nAuthorization: Bearer " + without(text, "\n") + "\r\nAccept: */*\r\n";
  expect(sdk::trace::Sanitize(header) ==
         "GET / HTTP/1.1\r\nAuthorization: [PRIVATE DATA HIDDEN]\nAccept: */*\r\n");

  // The bytes as a form parameter's value, up to the next "&".
  std::string form = "password=" + without(text, "&\n\"") + "&user=me";
  expect(sdk::trace::Sanitize(form) == "password=[PRIVATE DATA HIDDEN]&user=me");
  return 0;
}
