#include "plugin/helpers/endpoint.h"

#include <vector>

namespace plugin::helpers {

std::string NormalizeEndpoint(std::string_view endpoint) {
  if (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
  std::string result(endpoint);
  if (result.find("://") == std::string::npos) result.insert(0, "https://");
  return result;
}

std::string cleanPath(std::string_view path) {
  // The query is the server's text, not a path: kept as it is.
  size_t query = path.find('?');
  if (query != std::string_view::npos) {
    return cleanPath(path.substr(0, query)) + std::string(path.substr(query));
  }
  if (path.empty()) return "/";
  // Rooted, so ".." never climbs above the root.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view element = path.substr(i, slash - i);
    if (element.empty() || element == ".") {
      // dropped
    } else if (element == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(element);
    }
    i = slash + 1;
  }
  std::string out;
  for (auto element : parts) {
    out += '/';
    out += element;
  }
  return out.empty() ? "/" : out;
}

}  // namespace plugin::helpers
