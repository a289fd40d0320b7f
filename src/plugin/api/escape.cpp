/*
 * Escapes names for request paths, catching "." and ".." before percent-encoding, which keeps
 * dots.
 */
#include "plugin/api/escape.h"

#include "sdk/http/url.h"

namespace plugin::api {

std::string escapePathName(std::string_view name, std::string_view kept) {
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  return sdk::http::PercentEscape(name, kept);
}

}  // namespace plugin::api
