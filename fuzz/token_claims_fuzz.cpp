// Any bytes as a stored token, and as the payload of a well-formed one: the
// claims decoder answers with a record, never a crash.
#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/configuration/token_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)sdk::configuration::NewIAMTokenInfo(bytes);
  (void)sdk::configuration::NewUAATokenInfo(bytes);
  std::string wrapped = "bearer h.";
  wrapped.append(bytes);
  wrapped += ".s";
  (void)sdk::configuration::NewIAMTokenInfo(wrapped);
  (void)sdk::configuration::NewUAATokenInfo(wrapped);
  return 0;
}
