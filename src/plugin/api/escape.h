// Names inside request paths.
#pragma once

#include <string>
#include <string_view>

namespace plugin::api {

// A name as one element of a request path: percent-encoded (letters, digits,
// -_.~ and the bytes of `kept` stay; "my broker/1" gives "my%20broker%2F1"),
// and a name made only of dots ("." or "..") with its dots escaped too, since
// the path's cleaning would otherwise read it as "this folder" or "the folder
// above" and the request would reach another resource. The console's names
// keep nothing else; the resource catalog's IDs keep ":" and "@".
std::string escapePathName(std::string_view name, std::string_view kept = {});

}  // namespace plugin::api
