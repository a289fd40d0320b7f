/*
 * Holds a plug-in's settings as one JSON object in memory, backed by a file that is read on first
 * use. The typed getters meet in one private template that looks the key up, applies a conversion
 * function and turns a failed conversion into an error carrying the stored value. Erase and Set
 * hand an edit to a shared routine that, under the file's lock, reloads the file, edits that copy,
 * saves it and only then makes it the memory copy. A failed first load goes to a process-wide
 * handler; if that returns, the store carries on with what it has in memory.
 */
#include "sdk/plugin/plugin_config.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "sdk/common/parse.h"
#include "sdk/common/stop.h"
#include "sdk/configuration/persistor.h"
#include "sdk/i18n/i18n.h"

namespace sdk::plugin {

const sdk::ErrorKind kPluginConfigTypeError{"PluginConfigTypeError"};

std::string PluginConfigTypeError::Text() const {
  std::string text = "plugin config: invalid type of value for key '";
  text += Key;
  text += "', expected type ";
  text += ExpectedType;
  text += ", but got ";
  text += json::KindTypeName(Value);
  return text;
}

namespace {

// A function-local static is built on the first call, so a handler may be set even while other
// static objects are still being initialised.
std::mutex& handlerMutex() {
  static std::mutex m;
  return m;
}

// Read and written only under handlerMutex. An empty function stands for the default, which stops
// the process.
LoadFailureHandler& handlerSlot() {
  static LoadFailureHandler handler;
  return handler;
}

void reportLoadFailure(const sdk::Error& error) {
  LoadFailureHandler handler;
  {
    // The handler is copied under the lock and called after its release, so a handler that calls
    // SetLoadFailureHandler does not deadlock on this mutex.
    std::lock_guard lock(handlerMutex());
    handler = handlerSlot();
  }
  if (handler) {
    handler(error);
  } else {
    // Nothing of the command may run on without its settings.
    sdk::StopProcess(1, error.Text());
  }
}

// Conversions; each gives the converted value or nothing.
std::optional<std::string> toString(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::kString:
      return v.AsString();
    case json::Value::Kind::kBool:
      return std::string(v.AsBool() ? "true" : "false");
    case json::Value::Kind::kNumber:
      return json::FormatNumberPlain(v.AsNumber());
    // Reached only for list elements and map members: Get already reports a null stored directly
    // under a key as absent.
    case json::Value::Kind::kNull:
      return std::string();
    default:
      return std::nullopt;
  }
}

// Numbers are refused, so a stored 1 is a type error and not true.
std::optional<bool> toBool(const json::Value& v) {
  if (v.IsBool()) return v.AsBool();
  if (!v.IsString()) return std::nullopt;
  return ParseBoolWord(v.AsString());
}

std::optional<int> toInt(const json::Value& v) {
  if (v.IsNumber()) {
    // Truncation toward zero; a value outside the 32-bit range (or not
    // finite) has no int form and fails.
    double d = std::trunc(v.AsNumber());
    // Written as a negated range test because both comparisons are false for NaN, which therefore
    // fails too. The check follows the truncation: -7.9 becomes -7, and 2147483647.9 still fits,
    // while 1e12 is refused.
    if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())) {
      return std::nullopt;
    }
    return static_cast<int>(d);
  }
  if (v.IsString()) return ParsePrefixedInt32(v.AsString());
  return std::nullopt;
}

std::optional<double> toFloat(const json::Value& v) {
  if (v.IsNumber()) return v.AsNumber();
  if (v.IsString()) return ParseFloat64(v.AsString());
  return std::nullopt;
}

// All or nothing: one element that does not convert fails the whole list. [1,null] gives "1" and
// "" as strings but fails as ints, since toInt has no form for null.
template <class T, class Convert>
std::optional<std::vector<T>> toSlice(const json::Value& v, Convert convert) {
  if (!v.IsArray()) return std::nullopt;
  std::vector<T> out;
  out.reserve(v.AsArray().size());
  for (const json::Value& element : v.AsArray()) {
    auto converted = convert(element);
    if (!converted) return std::nullopt;
    out.push_back(std::move(*converted));
  }
  return out;
}

// Member values follow toString, so {"a":1,"c":null} gives "1" and "", while a nested list or
// object fails the whole map.
std::optional<std::map<std::string, std::string>> toMapStringMapString(const json::Value& v) {
  if (!v.IsObject()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const json::Member& m : v.AsObject()) {
    auto s = toString(m.value);
    if (!s) return std::nullopt;
    out[m.key] = std::move(*s);
  }
  return out;
}

// The store's data in the file format: one object, keys in byte order,
// two-space indentation.
class SettingsData final : public configuration::DataInterface {
 public:
  json::Object map;

  sdk::Result<std::string> Marshal() override { return json::Encode(json::Value(map), true); }
  sdk::Result<> Unmarshal(std::string_view bytes) override {
    auto value = json::Parse(bytes);
    if (!value) return sdk::Fail(value.error());
    // A file holding just null loads as if it held no settings, without an error.
    if (value->IsNull()) return {};
    if (!value->IsObject()) {
      return sdk::Fail("the top level is a " + std::string(json::KindTypeName(*value)) +
                       ", not an object");
    }
    // Members are added to what the map already holds; nothing is cleared first. A caller that
    // wants exactly the file's content must start from a new SettingsData, as change does.
    for (const json::Member& m : value->AsObject()) map.Set(m.key, m.value);
    return {};
  }
};

class DiskPluginConfig final : public PluginConfig {
 public:
  explicit DiskPluginConfig(std::string path) : persistor_(std::move(path)) {}

  sdk::Result<> Erase(std::string_view key) override {
    return change([&](json::Object& map) { map.Erase(key); });
  }

  sdk::Result<> Set(std::string_view key, json::Value value) override {
    // The value is copied and not moved because change can run this edit twice: on the reloaded
    // file data and, when saving fails, on the data in memory.
    return change([&](json::Object& map) { map.Set(std::string(key), value); });
  }

  std::optional<json::Value> Get(std::string_view key) const override {
    init();
    // Taken after init, which takes no lock_ itself. Readers share it, and the value is returned
    // as a copy so that it stays valid once change replaces the data.
    std::shared_lock lock(lock_);
    const json::Value* v = data_.map.Find(key);
    if (v == nullptr || v->IsNull()) return std::nullopt;
    return *v;
  }

  bool Exists(std::string_view key) const override { return Get(key).has_value(); }

  json::Value GetWithDefault(std::string_view key, json::Value def) const override {
    auto v = Get(key);
    return v ? std::move(*v) : std::move(def);
  }

  sdk::Result<bool> GetBool(std::string_view key) const override {
    return GetBoolWithDefault(key, false);
  }
  sdk::Result<bool> GetBoolWithDefault(std::string_view key, bool def) const override {
    return get<bool>(key, "bool", def, toBool);
  }
  sdk::Result<double> GetFloat(std::string_view key) const override {
    return GetFloatWithDefault(key, 0);
  }
  sdk::Result<double> GetFloatWithDefault(std::string_view key, double def) const override {
    return get<double>(key, "float", def, toFloat);
  }
  sdk::Result<int> GetInt(std::string_view key) const override { return GetIntWithDefault(key, 0); }
  sdk::Result<int> GetIntWithDefault(std::string_view key, int def) const override {
    return get<int>(key, "int", def, toInt);
  }
  sdk::Result<std::string> GetString(std::string_view key) const override {
    return GetStringWithDefault(key, "");
  }
  sdk::Result<std::string> GetStringWithDefault(std::string_view key,
                                                std::string_view def) const override {
    return get<std::string>(key, "string", std::string(def), toString);
  }
  sdk::Result<std::vector<std::string>> GetStringSlice(std::string_view key) const override {
    return get<std::vector<std::string>>(key, "[]string", {}, [](const json::Value& v) {
      return toSlice<std::string>(v, toString);
    });
  }
  sdk::Result<std::vector<int>> GetIntSlice(std::string_view key) const override {
    return get<std::vector<int>>(key, "[]int", {},
                                 [](const json::Value& v) { return toSlice<int>(v, toInt); });
  }
  sdk::Result<std::vector<double>> GetFloatSlice(std::string_view key) const override {
    return get<std::vector<double>>(
        key, "[]float64", {}, [](const json::Value& v) { return toSlice<double>(v, toFloat); });
  }
  // Member values are handed over unconverted, so null members are kept and counted here.
  sdk::Result<json::Object> GetStringMap(std::string_view key) const override {
    return get<json::Object>(key, "map[string]interface{}", {},
                             [](const json::Value& v) -> std::optional<json::Object> {
                               if (!v.IsObject()) return std::nullopt;
                               return v.AsObject();
                             });
  }
  sdk::Result<std::map<std::string, std::string>> GetStringMapString(
      std::string_view key) const override {
    return get<std::map<std::string, std::string>>(key, "map[string]string", {},
                                                   toMapStringMapString);
  }

 private:
  // Absent: the default, no error. Convertible: the value. Otherwise a type
  // error; the caller's value is then the default.
  template <class T, class Convert>
  sdk::Result<T> get(std::string_view key, const char* expected, T def, Convert convert) const {
    auto stored = Get(key);
    if (!stored) return def;
    auto converted = convert(*stored);
    if (converted) return std::move(*converted);
    PluginConfigTypeError detail{std::string(key), expected, std::move(*stored)};
    // The text is built before the detail is moved from; within a single call the order in which
    // the arguments are evaluated is not fixed.
    std::string text = detail.Text();
    return sdk::Fail(sdk::Error(std::move(text), &kPluginConfigTypeError, std::move(detail)));
  }

  // First use: creates the directory and, when missing, the file holding {}.
  // Runs before any lock is taken; operations that come meanwhile wait.
  void init() const {
    // Getters and change both pass through here before touching data_, so the load can write it
    // without lock_. A handler that returns normally counts as completion, and the load is not
    // tried again by init. The handler must not use this same store, as it would re-enter the
    // call_once it is running in.
    std::call_once(once_, [this] {
      auto loaded = persistor_.Load(data_);
      if (!loaded) {
        // Kept for change, which needs to know later why the first load failed.
        load_error_ = loaded.error();
        reportLoadFailure(loaded.error());
      }
    });
  }

  // Under the file's lock, reads the file again, makes the change to what is
  // on disk and saves that: keys another process set meanwhile are kept. When
  // saving fails, the change is still made in memory.
  template <class F>
  sdk::Result<> change(F&& apply) {
    init();
    sdk::Result<> saved;
    // Only a decode error blocks writing for good. After another load failure, such as a missing
    // permission, the branch below tries the file afresh.
    if (load_error_ && load_error_->Is(configuration::kDecodeError)) {
      // A file this store could not read is never overwritten.
      saved = sdk::Fail(*load_error_);
    } else {
      // The file's lock is the outer one; lock_ is taken inside it just for the swap, so readers
      // in this process are not held up by the disk work.
      saved = persistor_.Locked([&]() -> sdk::Result<> {
        SettingsData fresh;
        if (auto r = persistor_.Load(fresh); !r) return r;
        apply(fresh.map);
        if (auto r = persistor_.Save(fresh); !r) return r;
        std::unique_lock lock(lock_);
        // The memory copy now also shows what other processes wrote: with b loaded as 2 and since
        // changed to 3 on disk, setting another key makes GetInt("b") give 3.
        data_ = std::move(fresh);
        return {};
      });
    }
    if (!saved) {
      {
        std::unique_lock lock(lock_);
        apply(data_.map);
      }
      return sdk::Fail(sdk::i18n::T("Unable to save plugin config: ") + saved.error().Text());
    }
    return {};
  }

  // These members are mutable because the const getters perform the first load.
  mutable configuration::DiskPersistor persistor_;
  mutable SettingsData data_;
  mutable std::once_flag once_;
  mutable std::shared_mutex lock_;
  // Set at most once, inside init, and not cleared afterwards.
  mutable std::optional<sdk::Error> load_error_;
};

}  // namespace

std::unique_ptr<PluginConfig> NewPluginConfig(std::string path) {
  return std::make_unique<DiskPluginConfig>(std::move(path));
}

// The handler is looked up when a load fails, so a change here also affects stores that were
// created earlier but not yet used.
void SetLoadFailureHandler(LoadFailureHandler handler) {
  std::lock_guard lock(handlerMutex());
  handlerSlot() = std::move(handler);
}

}  // namespace sdk::plugin
