#include "plugin/helpers/endpoint.h"

namespace plugin::helpers {

std::string NormalizeEndpoint(std::string_view endpoint) {
  if (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
  std::string result(endpoint);
  if (result.find("://") == std::string::npos) result.insert(0, "https://");
  return result;
}

}  // namespace plugin::helpers
