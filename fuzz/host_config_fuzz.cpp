// Any bytes as the host's two configuration files: reading gives a record or
// an error, and whatever was read encodes again and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sdk/configuration/config_data.h"

using sdk::configuration::CFConfigData;
using sdk::configuration::CVConfigData;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  CVConfigData cv;
  if (cv.Unmarshal(bytes)) {
    auto record = cv.Marshal();
    auto raw = cv.raw.Marshal();
    if (!record || !raw) std::abort();
    CVConfigData again;
    if (!again.Unmarshal(*record) || *again.Marshal() != *record) std::abort();
    CVConfigData raw_again;
    if (!raw_again.Unmarshal(*raw) || *raw_again.raw.Marshal() != *raw) std::abort();
  }

  CFConfigData cf;
  if (cf.Unmarshal(bytes)) {
    auto record = cf.Marshal();
    if (!record || !cf.raw.Marshal()) std::abort();
    CFConfigData again;
    if (!again.Unmarshal(*record) || *again.Marshal() != *record) std::abort();
  }
  return 0;
}
