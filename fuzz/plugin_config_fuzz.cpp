// Any bytes as the plug-in's settings file: the store loads it (or reports
// the failure to the handler), every getter answers, and a Set writes a file
// that a fresh store reads back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sdk/json/value.h"
#include "sdk/plugin/plugin_config.h"

namespace {

const std::string& settingsPath() {
  static const std::string path = [] {
    char dir[] = "/tmp/offerwright-fuzz-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    return std::string(dir) + "/config.json";
  }();
  return path;
}

bool load_failed = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = settingsPath();
  sdk::plugin::SetLoadFailureHandler([](const sdk::Error&) { load_failed = true; });
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  load_failed = false;
  auto config = sdk::plugin::NewPluginConfig(path);
  for (const char* key : {"ConsoleApiEndpoint", "ConsoleApiSkipSSLValidation", "k", ""}) {
    (void)config->Exists(key);
    (void)config->Get(key);
    (void)config->GetBool(key);
    (void)config->GetInt(key);
    (void)config->GetFloat(key);
    (void)config->GetString(key);
    (void)config->GetStringSlice(key);
    (void)config->GetIntSlice(key);
    (void)config->GetFloatSlice(key);
    (void)config->GetStringMap(key);
    (void)config->GetStringMapString(key);
  }
  if (!load_failed) {
    if (!config->Set("fuzz", sdk::json::Value(true))) std::abort();
    load_failed = false;
    auto again = sdk::plugin::NewPluginConfig(path);
    if (!again->GetBool("fuzz").value_or(false) || load_failed) std::abort();
  }
  return 0;
}
