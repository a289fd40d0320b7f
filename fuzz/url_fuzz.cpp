// URLs and query strings as they arrive from callers and servers (request
// URLs, the "next" links of paginated answers, redirect locations): parsing
// never crashes, a parsed URL prints back stably, and resolving and
// re-encoding work on whatever parsed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\n');
  std::string_view first = text.substr(0, cut);
  std::string_view second = cut == std::string_view::npos ? "" : text.substr(cut + 1);

  auto base = sdk::http::ParseUrl(first);
  if (base) {
    // Printing is stable: what printed parses back to the same text (the
    // scheme's letter case is the only thing parsing normalises).
    std::string printed = base->String();
    auto again = sdk::http::ParseUrl(printed);
    if (!again || again->String() != printed) std::abort();
    auto reference = sdk::http::ParseUrl(second);
    if (reference) (void)sdk::http::ResolveReference(*base, *reference).String();
    (void)base->RequestURI();
    (void)base->Hostname();
  }
  auto values = sdk::http::ParseQuery(first);
  (void)sdk::http::EncodeValues(values);
  return 0;
}
