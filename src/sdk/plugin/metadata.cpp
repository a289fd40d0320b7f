#include "sdk/plugin/metadata.h"

#include "sdk/json/quote.h"

namespace sdk::plugin {
namespace {

std::string trim(const std::string& s) {
  constexpr const char* kSpace = " \t\n\r\v\f";
  size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string::npos) return std::string();
  size_t end = s.find_last_not_of(kSpace);
  return s.substr(begin, end - begin + 1);
}

void appendMember(std::string& out, const char* key, std::string_view value) {
  json::AppendQuoted(out, key);
  out.push_back(':');
  json::AppendQuoted(out, value);
}

void appendVersion(std::string& out, const char* key, const VersionType& v) {
  json::AppendQuoted(out, key);
  out += ":{\"Major\":" + std::to_string(v.Major) + ",\"Minor\":" + std::to_string(v.Minor) +
         ",\"Build\":" + std::to_string(v.Build) + "}";
}

template <class T, class Each>
void appendList(std::string& out, const char* key, const std::optional<std::vector<T>>& list,
                Each each) {
  json::AppendQuoted(out, key);
  out.push_back(':');
  if (!list) {
    out += "null";
    return;
  }
  out.push_back('[');
  for (size_t i = 0; i < list->size(); ++i) {
    if (i > 0) out.push_back(',');
    each((*list)[i]);
  }
  out.push_back(']');
}

}  // namespace

std::string VersionType::String() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Build);
}

std::string Namespace::ParentName() const {
  size_t space = Name.rfind(' ');
  return space == std::string::npos ? std::string() : Name.substr(0, space);
}

std::string Command::FullName() const { return trim(Namespace + " " + Name); }

std::vector<std::string> Command::FullNames() const {
  std::vector<std::string> names{FullName()};
  if (!Alias.empty()) names.push_back(trim(Namespace + " " + Alias));
  return names;
}

std::string EncodeMetadata(const PluginMetadata& m) {
  std::string out = "{";
  appendMember(out, "Name", m.Name);
  out.push_back(',');
  appendVersion(out, "Version", m.Version);
  out.push_back(',');
  appendVersion(out, "MinCliVersion", m.MinCliVersion);
  out.push_back(',');
  appendList(out, "Namespaces", m.Namespaces, [&](const Namespace& ns) {
    out.push_back('{');
    appendMember(out, "Name", ns.Name);
    out.push_back(',');
    appendMember(out, "Description", ns.Description);
    out.push_back('}');
  });
  out.push_back(',');
  appendList(out, "Commands", m.Commands, [&](const Command& c) {
    out.push_back('{');
    appendMember(out, "Namespace", c.Namespace);
    out.push_back(',');
    appendMember(out, "Name", c.Name);
    out.push_back(',');
    appendMember(out, "Alias", c.Alias);
    out.push_back(',');
    appendMember(out, "Description", c.Description);
    out.push_back(',');
    appendMember(out, "Usage", c.Usage);
    out.push_back(',');
    appendList(out, "Flags", c.Flags, [&](const Flag& f) {
      out.push_back('{');
      appendMember(out, "Name", f.Name);
      out.push_back(',');
      appendMember(out, "Description", f.Description);
      out += f.HasValue ? ",\"HasValue\":true}" : ",\"HasValue\":false}";
    });
    out.push_back('}');
  });
  out.push_back('}');
  return out;
}

}  // namespace sdk::plugin
