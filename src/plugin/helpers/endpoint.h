// The canonical form of an endpoint setting, and the lexical cleaning of the
// paths that the API clients append to their endpoint.
#pragma once

#include <string>
#include <string_view>

namespace plugin::helpers {

// Removes one trailing "/" and puts "https://" in front when the text holds no
// "://". Nothing else is checked or changed ("" gives "https://").
std::string NormalizeEndpoint(std::string_view endpoint);

// "/" for an empty path; otherwise the path with a leading "/", cleaned
// lexically (repeated slashes, "." and ".." elements, a trailing slash);
// a query string ("?" and what follows) is kept as it is.
std::string cleanPath(std::string_view path);

}  // namespace plugin::helpers
