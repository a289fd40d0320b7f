// Host files of a user logged in to a platform whose services all answer on
// one loopback server: the endpoint environment variables point the console,
// BSS and resource catalog at it, and the token services are on it too.
#pragma once

#include <string>

#include "tests/e2e/binary.h"

namespace e2e {

struct LoginOptions {
  std::string uaa_token = "bearer uaa-token";
  std::string uaa_refresh_token = "uaa-refresh";
  std::string iam_token = "Bearer iam-token";
  std::string iam_refresh_token = "iam-refresh";
  std::string region_id = "";          // no env_id unless set
  std::string region_type = "public";  // the cloud type checked by verification
  std::string locale = "";
  bool ssl_disabled = false;
  bool set_endpoint_overrides = true;  // CONSOLE/BSS/RESOURCE_CATALOG endpoints -> base_url
};

// Writes both host files for `base_url` (the loopback server) and sets the
// endpoint overrides on `bin`.
inline void LogIn(Binary& bin, const std::string& base_url, const LoginOptions& o = {}) {
  bin.WriteHostConfig(R"({"IAMEndpoint":")" + base_url + R"(","IAMToken":")" + o.iam_token +
                      R"(","IAMRefreshToken":")" + o.iam_refresh_token + R"(","RegionID":")" +
                      o.region_id + R"(","RegionType":")" + o.region_type + R"(","Locale":")" +
                      o.locale + R"("})");
  bin.WriteCFConfig(R"({"ConfigVersion":3,"Target":")" + base_url +
                    R"(","APIVersion":"2.0","AuthorizationEndpoint":")" + base_url +
                    R"(","UaaEndpoint":")" + base_url + R"(","AccessToken":")" + o.uaa_token +
                    R"(","RefreshToken":")" + o.uaa_refresh_token + R"(","SSLDisabled":)" +
                    (o.ssl_disabled ? "true" : "false") + "}");
  if (o.set_endpoint_overrides) {
    bin.SetEnv("CONSOLE_API_ENDPOINT", base_url.c_str());
    bin.SetEnv("BSS_CATALOG_API_ENDPOINT", base_url.c_str());
    bin.SetEnv("RESOURCE_CATALOG_ENDPOINT", base_url.c_str());
  }
}

}  // namespace e2e
