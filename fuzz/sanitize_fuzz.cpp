// Credential masking runs over every traced request and response: any text
// is masked without a crash, and a password member whose value is a plain
// JSON string is replaced whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/trace/sanitize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)sdk::trace::Sanitize(text);

  // The fuzzer's bytes as the value of a password member, escaped as JSON
  // writers escape: the value must not reach the output.
  std::string value;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      value += '\\';
      value += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      value += static_cast<char>(c);
    }
  }
  std::string body = "{\"user\":\"u\",\"password\":\"" + value + "\",\"n\":1}";
  if (sdk::trace::Sanitize(body) !=
      "{\"user\":\"u\",\"password\":\"[PRIVATE DATA HIDDEN]\",\"n\":1}") {
    std::abort();
  }
  return 0;
}
