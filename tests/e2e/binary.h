// Runs the offerwright executable in a temporary home, as the host would.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace e2e {

class Binary {
 public:
  Binary() { env_ = {{"HOME", home_.Path().string()}, {"CIRROVA_HOME", home_.Path().string()}}; }

  // Sets (or with nullptr removes) an environment variable of later runs.
  void SetEnv(const std::string& name, const char* value) {
    if (value) {
      env_[name] = value;
    } else {
      env_.erase(name);
    }
  }
  // Writes the host's own file or the Cloud Foundry file.
  void WriteHostConfig(const std::string& json) const { home_.Write(".cirrova/config.json", json); }
  void WriteCFConfig(const std::string& json) const {
    home_.Write(".cirrova/.cf/config.json", json);
  }
  const testsupport::TempDir& Home() const { return home_; }
  // The environment of later runs (for a test that starts the binary itself).
  const std::map<std::string, std::string>& Env() const { return env_; }

  testsupport::ProcessResult Run(const std::vector<std::string>& args,
                                 const std::string& input = "") const {
    return testsupport::RunProcess(OFFERWRIGHT_BIN, args, {.env = env_, .input = input});
  }

 private:
  testsupport::TempDir home_;
  std::map<std::string, std::string> env_;
};

inline std::string Golden(const std::string& name) {
  return testsupport::ReadFile(std::string(OFFER_SOURCE_DIR) + "/tests/e2e/golden/" + name);
}

}  // namespace e2e
