// Names inside request paths: form escaping with spaces written %20.
#pragma once

#include <string>
#include <string_view>

namespace plugin::api {

// Form escaping (as in a query string) with every space written "%20"
// instead of "+": "my broker/1" gives "my%20broker%2F1".
std::string escape(std::string_view name);

}  // namespace plugin::api
