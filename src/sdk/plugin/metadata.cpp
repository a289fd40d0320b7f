/*
 * Builds the full names of commands, the parent of a namespace and version text from the metadata
 * structs, and encodes the whole description through its VisitFields tables.
 */
#include "sdk/plugin/metadata.h"

#include "sdk/json/record.h"

namespace sdk::plugin {
namespace {

std::string trim(const std::string& s) {
  constexpr const char* kSpace = " \t\n\r\v\f";
  size_t begin = s.find_first_not_of(kSpace);
  // Empty or all-space text ends here, so the search from the back is sure to find a character.
  if (begin == std::string::npos) return std::string();
  size_t end = s.find_last_not_of(kSpace);
  return s.substr(begin, end - begin + 1);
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
  // Without this check an empty alias would add the bare namespace as a name.
  if (!Alias.empty()) names.push_back(trim(Namespace + " " + Alias));
  return names;
}

std::string EncodeMetadata(const PluginMetadata& metadata) {
  return json::EncodeRecord(metadata, /*indent=*/false);
}

}  // namespace sdk::plugin
