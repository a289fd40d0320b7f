#include "sdk/configuration/config_data.h"

#include "sdk/common/settings.h"

namespace sdk::configuration {
namespace {

sdk::Result<json::Object> topLevelObject(const json::Value& value) {
  if (value.IsNull()) return json::Object();
  if (!value.IsObject()) {
    return sdk::Fail("cannot unmarshal " + std::string(json::detail::jsonKindName(value)) +
                     " into an object");
  }
  return value.AsObject();
}

}  // namespace

sdk::Result<std::string> RawConfig::Marshal() { return json::Encode(json::Value(map), true); }

sdk::Result<> RawConfig::Unmarshal(std::string_view bytes) {
  auto value = json::Parse(bytes);
  if (!value) return sdk::Fail(value.error());
  auto object = topLevelObject(*value);
  if (!object) return sdk::Fail(object.error());
  map = std::move(*object);
  return {};
}

sdk::Result<std::string> CVConfigData::Marshal() { return json::EncodeRecord(*this, true); }

sdk::Result<> CVConfigData::Unmarshal(std::string_view bytes) {
  auto value = json::Parse(bytes);
  if (!value) return sdk::Fail(value.error());
  auto object = topLevelObject(*value);
  if (!object) return sdk::Fail(object.error());
  // The text is known to be JSON: the record reads straight from it.
  if (auto r = json::DecodeRecord(bytes, *this); !r) return r;
  raw.map = std::move(*object);
  return {};
}

sdk::Result<std::string> CFConfigData::Marshal() {
  ConfigVersion = kVersion;
  return json::EncodeRecord(*this, true);
}

sdk::Result<> CFConfigData::Unmarshal(std::string_view bytes) {
  auto value = json::Parse(bytes);
  if (!value) return sdk::Fail(value.error());
  auto object = topLevelObject(*value);
  if (!object) return sdk::Fail(object.error());
  // The text is known to be JSON: the record reads straight from it.
  if (auto r = json::DecodeRecord(bytes, *this); !r) return r;
  if (ConfigVersion != kVersion) {
    // Another format version reads as nothing at all; the next full write
    // replaces the file with a version 3 file.
    *this = CFConfigData();
    return {};
  }
  raw.map = std::move(*object);
  return {};
}

CVConfigData NewCVConfigData(bool file_exists) {
  CVConfigData data;
  if (!file_exists) {
    data.PluginRepos = std::vector<PluginRepo>{{"Cirrova", sdk::settings::PluginRepoURL()}};
  }
  return data;
}

CFConfigData NewCFConfigData(bool file_exists) {
  CFConfigData data;
  data.UAAOAuthClient = "cf";
  if (!file_exists) {
    data.PluginRepos = std::vector<PluginRepo>{{"CF-Community", sdk::settings::CFPluginRepoURL()}};
  }
  return data;
}

}  // namespace sdk::configuration
