// Server answers made from fuzzer bytes, for the targets that run the real API
// operations over them: an in-memory transport that serves the answers in
// turn (never touching the network), and a plug-in context over a scratch
// directory with no login in it.
//
// Input format: an optional first line naming the operation (when the name
// is not known, the first byte chooses one), then answers separated by the
// byte 0x1E. Each answer is a three-digit status followed by the body
// ("200{...}"); without three digits the status is 200 and the whole chunk is
// the body. Status 401 is served as 403, so that no token refresh is tried
// (the refresh has targets of its own). When the answers run out, the
// transport fails the exchange, which also bounds every list walk.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/configuration/core_config.h"
#include "sdk/http/exchange.h"
#include "sdk/http/sender.h"
#include "sdk/plugin/plugin_context.h"

namespace fuzzing {

inline void expect(bool condition) {
  if (!condition) std::abort();
}

struct Answer {
  int status = 200;
  std::string body;
};

struct Script {
  size_t operation = 0;  // index into the caller's operation names
  std::vector<Answer> answers;
};

// Splits the fuzzer's bytes as described above.
inline Script ParseScript(std::string_view data, const std::vector<std::string_view>& operations) {
  Script script;
  size_t line_end = data.find('\n');
  std::string_view name = data.substr(0, line_end);
  bool named = false;
  for (size_t i = 0; i < operations.size(); ++i) {
    if (name == operations[i]) {
      script.operation = i;
      named = true;
    }
  }
  if (named) {
    data.remove_prefix(line_end == std::string_view::npos ? data.size() : line_end + 1);
  } else if (!data.empty()) {
    script.operation = static_cast<uint8_t>(data[0]) % operations.size();
    data.remove_prefix(1);
  }
  for (;;) {
    size_t cut = data.find('\x1e');
    std::string_view chunk = data.substr(0, cut);
    Answer answer;
    if (chunk.size() >= 3 && chunk[0] >= '1' && chunk[0] <= '5' && chunk[1] >= '0' &&
        chunk[1] <= '9' && chunk[2] >= '0' && chunk[2] <= '9') {
      answer.status = (chunk[0] - '0') * 100 + (chunk[1] - '0') * 10 + (chunk[2] - '0');
      chunk.remove_prefix(3);
    }
    if (answer.status == 401) answer.status = 403;
    answer.body = std::string(chunk);
    script.answers.push_back(std::move(answer));
    if (cut == std::string_view::npos) break;
    data.remove_prefix(cut + 1);
  }
  return script;
}

// Serves the script's answers in turn and keeps the addresses asked for.
class CannedTransport final : public sdk::http::Transport {
 public:
  explicit CannedTransport(std::vector<Answer> answers) : answers_(std::move(answers)) {}

  sdk::Result<sdk::http::Response> RoundTrip(const sdk::http::Request& request) override {
    urls_.push_back(request.url);
    if (next_ >= answers_.size()) return sdk::Fail("no more canned answers");
    const Answer& answer = answers_[next_++];
    sdk::http::Response response;
    response.status_code = answer.status;
    response.status_text = "Canned";
    response.headers = {{"Content-Type", "application/json"}};
    response.body = answer.body;
    return response;
  }

  const std::vector<std::string>& URLs() const { return urls_; }
  size_t Served() const { return next_; }

 private:
  std::vector<Answer> answers_;
  size_t next_ = 0;
  std::vector<std::string> urls_;
};

// An HTTP client over a canned transport (redirects handled as usual).
inline std::shared_ptr<const sdk::http::Sender> CannedClient(
    const std::shared_ptr<CannedTransport>& transport) {
  return std::make_shared<sdk::http::Sender>(transport);
}

// A fresh directory for host files that are read (and written) once while a
// target starts; the caller removes it when done, so that nothing is left
// behind however the fuzzer ends.
inline std::filesystem::path MakeScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "offer-fuzz-XXXXXX").string();
  expect(mkdtemp(pattern.data()) != nullptr);
  return std::filesystem::path(pattern);
}

// A plug-in context with no login: no endpoints, no tokens. Its files are
// read before their directory goes; host file failures are ignored.
inline sdk::plugin::PluginContext& Context() {
  static std::unique_ptr<sdk::plugin::PluginContext> context = [] {
    auto dir = MakeScratchDir();
    auto core = sdk::configuration::NewCoreConfigFromPath(
        (dir / "cf.json").string(), (dir / "cv.json").string(), [](const sdk::Error&) {});
    auto made = sdk::plugin::CreatePluginContext((dir / "plugin").string(), std::move(core));
    // Both host files and the settings file load (and a missing one is
    // written) on first use.
    (void)made->IsLoggedIn();
    (void)made->IAMToken();
    (void)made->PluginConfig().GetBool("ConsoleApiSkipSSLValidation");
    std::filesystem::remove_all(dir);
    return made;
  }();
  return *context;
}

}  // namespace fuzzing
