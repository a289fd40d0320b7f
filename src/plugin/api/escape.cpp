#include "plugin/api/escape.h"

#include "sdk/http/url.h"

namespace plugin::api {

std::string escape(std::string_view name) {
  std::string form = sdk::http::QueryEscape(name);
  std::string out;
  out.reserve(form.size());
  // A "+" in the form text can only be an escaped space: a plus sign itself
  // is written %2B.
  for (char c : form) {
    if (c == '+') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

std::string escapePathName(std::string_view name) {
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  return escape(name);
}

}  // namespace plugin::api
