// The plug-in's own settings store: a map of JSON values kept in
// "config.json" in the plug-in's directory, loaded on first use, with typed
// getters that convert between JSON kinds, and setters that save at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/error.h"
#include "sdk/json/value.h"

namespace sdk::plugin {

// Detail of an error of kind kPluginConfigTypeError: the stored value could
// not be converted to the requested type.
struct PluginConfigTypeError {
  std::string Key;
  std::string ExpectedType;  // "string", "bool", "int", "float", "[]string", ...
  json::Value Value;
  // "plugin config: invalid type of value for key '<Key>', expected type
  // <ExpectedType>, but got <kind of Value>", the kind being "string",
  // "float64", "bool", "[]interface {}" or "map[string]interface {}" for a
  // stored string, number, boolean, list or object.
  std::string Text() const;
};
extern const sdk::ErrorKind kPluginConfigTypeError;

// A key counts as absent when it is missing or holds null. Typed getters:
// absent gives the default and no error; a value that does not convert gives
// an error of kind kPluginConfigTypeError (detail PluginConfigTypeError), and
// the caller's value is then the default (use value_or). List and map getters
// use an empty list or map as their default.
class PluginConfig {
 public:
  virtual ~PluginConfig() = default;

  // Removes the key (nothing when absent) and saves.
  virtual sdk::Result<> Erase(std::string_view key) = 0;
  virtual bool Exists(std::string_view key) const = 0;
  virtual std::optional<json::Value> Get(std::string_view key) const = 0;
  virtual sdk::Result<bool> GetBool(std::string_view key) const = 0;
  virtual sdk::Result<bool> GetBoolWithDefault(std::string_view key, bool def) const = 0;
  virtual sdk::Result<double> GetFloat(std::string_view key) const = 0;
  virtual sdk::Result<std::vector<double>> GetFloatSlice(std::string_view key) const = 0;
  virtual sdk::Result<double> GetFloatWithDefault(std::string_view key, double def) const = 0;
  virtual sdk::Result<int> GetInt(std::string_view key) const = 0;
  virtual sdk::Result<std::vector<int>> GetIntSlice(std::string_view key) const = 0;
  virtual sdk::Result<int> GetIntWithDefault(std::string_view key, int def) const = 0;
  virtual sdk::Result<std::string> GetString(std::string_view key) const = 0;
  virtual sdk::Result<json::Object> GetStringMap(std::string_view key) const = 0;
  virtual sdk::Result<std::map<std::string, std::string>> GetStringMapString(
      std::string_view key) const = 0;
  virtual sdk::Result<std::vector<std::string>> GetStringSlice(std::string_view key) const = 0;
  virtual sdk::Result<std::string> GetStringWithDefault(std::string_view key,
                                                        std::string_view def) const = 0;
  virtual json::Value GetWithDefault(std::string_view key, json::Value def) const = 0;
  // Stores the value under the key and saves. On a save failure the error
  // reads "Unable to save plugin config: " (translated) and the failure; the
  // change stays in memory.
  virtual sdk::Result<> Set(std::string_view key, json::Value value) = 0;
};

// A store over the settings file at `path`. Nothing is read until first use;
// the first use creates the directory (0700) and, when missing, the file
// holding {}. A load failure (permission, a damaged file, a file that cannot
// be created) goes to the load-failure handler.
std::unique_ptr<PluginConfig> NewPluginConfig(std::string path);

// Called when the first load fails. The default writes the failure's text to
// standard error and ends the process with status 1; it must not return
// normally in production. Tests replace it; SetLoadFailureHandler(nullptr)
// restores the default.
using LoadFailureHandler = std::function<void(const sdk::Error&)>;
void SetLoadFailureHandler(LoadFailureHandler handler);

}  // namespace sdk::plugin
