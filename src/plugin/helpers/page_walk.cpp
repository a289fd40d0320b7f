#include "plugin/helpers/page_walk.h"

namespace plugin::helpers {

sdk::Result<> FetchedPages::Next(const std::string& url) {
  if (fetched_.insert(url).second) return {};
  return sdk::Fail("The list's next page is " + url +
                   ", a page already fetched: stopped to avoid an endless walk.");
}

}  // namespace plugin::helpers
