// The addresses a paginated walk has fetched: an honest server never names a
// page twice, so a repeated address ends the walk instead of looping forever.
#pragma once

#include <set>
#include <string>

#include "sdk/common/error.h"

namespace plugin::helpers {

class FetchedPages {
 public:
  // Records `url`; fails, naming it, when it was fetched before.
  sdk::Result<> Next(const std::string& url);

 private:
  std::set<std::string> fetched_;
};

}  // namespace plugin::helpers
