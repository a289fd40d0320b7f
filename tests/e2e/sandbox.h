// The sandbox platform for an end-to-end test: started with a logged-in
// home written into `home`, stopped when the object goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/background.h"

namespace e2e {

class Sandbox {
 public:
  Sandbox(const std::string& home, std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home});
    process_.emplace(OFFERWRIGHT_SANDBOX_BIN, args, /*merge_stderr=*/false);
    auto ready = process_->WaitForLine(
        [](const std::string& line) { return line.starts_with(kReady); }, std::chrono::seconds(20));
    if (ready) port_ = ready->substr(std::string(kReady).size());
  }
  bool ok() const { return !port_.empty(); }
  // The port it listens on, as text; empty when it did not start.
  const std::string& port() const { return port_; }

 private:
  static constexpr const char* kReady = "sandbox ready on port ";
  std::optional<testsupport::BackgroundProcess> process_;
  std::string port_;
};

}  // namespace e2e
