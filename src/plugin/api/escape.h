// Names inside request paths: form escaping with spaces written %20.
#pragma once

#include <string>
#include <string_view>

namespace plugin::api {

// Form escaping (as in a query string) with every space written "%20"
// instead of "+": "my broker/1" gives "my%20broker%2F1".
std::string escape(std::string_view name);

// A name as one element of a request path: escaped as above, and a name made
// only of dots ("." or "..") with its dots escaped too, since the path's
// cleaning would otherwise read it as "this folder" or "the folder above"
// and the request would reach another resource.
std::string escapePathName(std::string_view name);

}  // namespace plugin::api
