// The host CLI's two configuration files for a user logged in to the
// sandbox, written under a home directory of the caller's choice.
#pragma once

#include <string>

#include "sdk/common/error.h"
#include "tools/sandbox/platform.h"

namespace sandbox {

struct HostEndpoints {
  std::string api;  // the API endpoint; console, BSS and catalog derive from it
  std::string uaa;
  std::string iam;
  bool ssl_disabled = false;
};

// Writes HOME/.cirrova/config.json and HOME/.cirrova/.cf/config.json,
// creating the directories (0700) and files (0600). A file that holds a login
// to anything but a sandbox is left alone and the call fails, so that a
// real login is never overwritten.
sdk::Result<> WriteHostFiles(const std::string& home, const HostEndpoints& endpoints,
                             const Login& login);

}  // namespace sandbox
