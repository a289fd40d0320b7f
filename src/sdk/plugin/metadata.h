// The plug-in's self-description for the host: name, versions and commands,
// and the compact JSON form the host reads after "SendMetadata".
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace sdk::plugin {

struct VersionType {
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Build = 0;
  // "major.minor.build"
  std::string String() const;
};

struct Namespace {
  std::string Name;
  std::string Description;
  // The part of Name before its last space; empty when Name has none.
  std::string ParentName() const;
};

struct Flag {
  std::string Name;
  std::string Description;
  bool HasValue = false;
};

struct Command {
  std::string Namespace;
  std::string Name;
  std::string Alias;
  std::string Description;
  std::string Usage;
  std::optional<std::vector<Flag>> Flags;  // absent is written as null

  // Namespace and Name joined by a space, trimmed.
  std::string FullName() const;
  // FullName, then Namespace and Alias joined likewise when Alias is set.
  std::vector<std::string> FullNames() const;
};

struct PluginMetadata {
  std::string Name;
  VersionType Version;
  VersionType MinCliVersion;
  std::optional<std::vector<Namespace>> Namespaces;  // absent is written as null
  std::optional<std::vector<Command>> Commands;
};

// The compact JSON document: members in field order, no white space.
std::string EncodeMetadata(const PluginMetadata& metadata);

// JSON field tables: the field names are the member names, in this order.
inline void VisitFields(VersionType& r, auto&& field) {
  field("Major", r.Major);
  field("Minor", r.Minor);
  field("Build", r.Build);
}

inline void VisitFields(Namespace& r, auto&& field) {
  field("Name", r.Name);
  field("Description", r.Description);
}

inline void VisitFields(Flag& r, auto&& field) {
  field("Name", r.Name);
  field("Description", r.Description);
  field("HasValue", r.HasValue);
}

inline void VisitFields(Command& r, auto&& field) {
  field("Namespace", r.Namespace);
  field("Name", r.Name);
  field("Alias", r.Alias);
  field("Description", r.Description);
  field("Usage", r.Usage);
  field("Flags", r.Flags);
}

inline void VisitFields(PluginMetadata& r, auto&& field) {
  field("Name", r.Name);
  field("Version", r.Version);
  field("MinCliVersion", r.MinCliVersion);
  field("Namespaces", r.Namespaces);
  field("Commands", r.Commands);
}

}  // namespace sdk::plugin
