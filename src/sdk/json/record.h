// Reading JSON into records and writing records as JSON. A record declares
// its fields once, in order, with a VisitFields overload found by ADL:
//
//   void VisitFields(Account& r, auto&& field) {
//     field("GUID", r.GUID);
//     field("Name", r.Name);
//     field("guid", r.QuotaGUID, json::Omit::kEmpty);  // left out when empty
//   }
//
// Field types: std::string, bool, integers, double, nested records,
// std::vector<T> (written [] when empty), std::optional<std::vector<T>> (null
// when unset), std::map<std::string, T> (a JSON object, keys sorted) and
// Value (any JSON, kept as read and written back as it is).
//
// The same decoding serves host files, settings, token answers and every
// server answer the REST client reads: DecodeRecord(bytes, record).
#pragma once

#include <cmath>
#include <concepts>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sdk/common/error.h"
#include "sdk/common/strings.h"
#include "sdk/json/quote.h"
#include "sdk/json/value.h"

namespace sdk::json {

enum class Omit { kNever, kEmpty };

using sdk::EqualFold;

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptionalVector : std::false_type {};
template <class T>
struct IsOptionalVector<std::optional<std::vector<T>>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

std::string_view jsonKindName(const Value& v);
sdk::Error typeError(const Value& v, std::string_view path, std::string_view type);
std::string joinPath(std::string_view path, std::string_view name);
// A decoding error's text with the record named: "into value of type NAME",
// "into field NAME.path of type T".
std::string qualify(std::string_view text, std::string_view record_name);
void appendInteger(std::string& out, int64_t n);
void appendUnsigned(std::string& out, uint64_t n);

template <class T>
sdk::Result<> decodeField(const Value& v, T& field, std::string_view path);

template <class R>
sdk::Result<> decodeObject(const Object& obj, R& record, std::string_view path) {
  sdk::Result<> result;
  for (const Member& m : obj) {
    // An exact name match wins over a match that ignores letter case.
    bool found = false;
    VisitFields(record, [&](std::string_view name, auto& field, Omit = Omit::kNever) {
      if (found || name != m.key) return;
      found = true;
      if (result) result = decodeField(m.value, field, joinPath(path, name));
    });
    if (found) continue;
    VisitFields(record, [&](std::string_view name, auto& field, Omit = Omit::kNever) {
      if (found || !EqualFold(name, m.key)) return;
      found = true;
      if (result) result = decodeField(m.value, field, joinPath(path, name));
    });
    if (!result) return result;
  }
  return result;
}

// Null leaves a field as it was, except a nullable list, which it unsets.
template <class T>
sdk::Result<> decodeField(const Value& v, T& field, std::string_view path) {
  if constexpr (IsOptionalVector<T>::value) {
    if (v.IsNull()) {
      field.reset();
      return {};
    }
    typename T::value_type list;
    if (auto r = decodeField(v, list, path); !r) return r;
    field = std::move(list);
    return {};
  } else {
    if constexpr (std::same_as<T, Value>) {
      field = v;
      return {};
    }
    if (v.IsNull()) return {};
    if constexpr (std::same_as<T, Value>) {
    } else if constexpr (std::same_as<T, std::string>) {
      if (!v.IsString()) return sdk::Fail(typeError(v, path, "string"));
      field = v.AsString();
    } else if constexpr (std::same_as<T, bool>) {
      if (!v.IsBool()) return sdk::Fail(typeError(v, path, "bool"));
      field = v.AsBool();
    } else if constexpr (std::integral<T>) {
      constexpr std::string_view kName = std::is_signed_v<T> ? (sizeof(T) == 8 ? "int64" : "int")
                                                             : (sizeof(T) == 8 ? "uint64" : "uint");
      if (!v.IsNumber()) return sdk::Fail(typeError(v, path, kName));
      // An integer written as such is read from its digits, exactly.
      if (const std::string& text = v.NumberText(); !text.empty()) {
        T n{};
        auto r = std::from_chars(text.data(), text.data() + text.size(), n);
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
          field = n;
          return {};
        }
        if (r.ec == std::errc::result_out_of_range) return sdk::Fail(typeError(v, path, kName));
      }
      double d = v.AsNumber();
      // Bounds as doubles: 2^63 and 2^64 are exact, the upper bound excluded.
      const double low = static_cast<double>(std::numeric_limits<T>::min());
      const double high = std::ldexp(1.0, std::numeric_limits<T>::digits);
      if (std::trunc(d) != d || d < low || d >= high) {
        return sdk::Fail(typeError(v, path, kName));
      }
      field = static_cast<T>(d);
    } else if constexpr (std::floating_point<T>) {
      if (!v.IsNumber()) return sdk::Fail(typeError(v, path, "float64"));
      field = static_cast<T>(v.AsNumber());
    } else if constexpr (IsStringMap<T>::value) {
      if (!v.IsObject()) return sdk::Fail(typeError(v, path, "object"));
      T map;
      for (const Member& m : v.AsObject()) {
        typename T::mapped_type element{};
        if (auto r = decodeField(m.value, element, joinPath(path, m.key)); !r) return r;
        map.insert_or_assign(m.key, std::move(element));
      }
      field = std::move(map);
    } else if constexpr (IsVector<T>::value) {
      if (!v.IsArray()) return sdk::Fail(typeError(v, path, "array"));
      T list;
      list.reserve(v.AsArray().size());
      for (const Value& element : v.AsArray()) {
        list.emplace_back();
        if (auto r = decodeField(element, list.back(), path); !r) return r;
      }
      field = std::move(list);
    } else {
      if (!v.IsObject()) return sdk::Fail(typeError(v, path, "object"));
      return decodeObject(v.AsObject(), field, path);
    }
    return {};
  }
}

void newline(std::string& out, bool indent, int level);

template <class T>
void encodeField(std::string& out, const T& field, bool indent, int level) {
  if constexpr (IsOptionalVector<T>::value) {
    if (!field) {
      out += "null";
    } else {
      encodeField(out, *field, indent, level);
    }
  } else if constexpr (std::same_as<T, Value>) {
    // Non-finite numbers cannot be read from text, so a decoded value
    // always encodes; one made in the program writes null instead.
    std::string encoded;
    if (AppendValue(encoded, field, indent, level)) {
      out += encoded;
    } else {
      out += "null";
    }
  } else if constexpr (std::same_as<T, std::string>) {
    AppendQuoted(out, field);
  } else if constexpr (std::same_as<T, bool>) {
    out += field ? "true" : "false";
  } else if constexpr (std::integral<T>) {
    if constexpr (std::is_signed_v<T>) {
      appendInteger(out, field);
    } else {
      appendUnsigned(out, field);
    }
  } else if constexpr (std::floating_point<T>) {
    std::string encoded;
    if (AppendValue(encoded, Value(static_cast<double>(field)), indent, level)) {
      out += encoded;
    } else {
      out += "null";
    }
  } else if constexpr (IsStringMap<T>::value) {
    if (field.empty()) {
      out += "{}";
      return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [key, element] : field) {
      if (!first) out.push_back(',');
      first = false;
      newline(out, indent, level + 1);
      AppendQuoted(out, key);
      out += indent ? ": " : ":";
      encodeField(out, element, indent, level + 1);
    }
    newline(out, indent, level);
    out.push_back('}');
  } else if constexpr (IsVector<T>::value) {
    if (field.empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const auto& element : field) {
      if (!first) out.push_back(',');
      first = false;
      newline(out, indent, level + 1);
      encodeField(out, element, indent, level + 1);
    }
    newline(out, indent, level);
    out.push_back(']');
  } else {
    out.push_back('{');
    bool first = true;
    // The visitor only reads: VisitFields takes a mutable record so that one
    // declaration serves decoding and encoding.
    VisitFields(const_cast<T&>(field),
                [&](std::string_view name, const auto& member, Omit omit = Omit::kNever) {
                  if constexpr (std::same_as<std::decay_t<decltype(member)>, std::string>) {
                    if (omit == Omit::kEmpty && member.empty()) return;
                  }
                  if (!first) out.push_back(',');
                  first = false;
                  newline(out, indent, level + 1);
                  AppendQuoted(out, name);
                  out += indent ? ": " : ":";
                  encodeField(out, member, indent, level + 1);
                });
    if (first) {
      out.push_back('}');
      return;
    }
    newline(out, indent, level);
    out.push_back('}');
  }
}

}  // namespace detail

// Fills `record` from a parsed document: keys match fields ignoring letter
// case (an exact match preferred), unknown keys are skipped, null leaves a
// field as it was, a known key of the wrong type fails the whole decode. On
// failure the record is unchanged. A top-level null changes nothing.
template <class R>
sdk::Result<> DecodeRecord(const Value& value, R& record) {
  if (value.IsNull()) return {};
  R copy = record;
  if (auto r = detail::decodeField(value, copy, ""); !r) return r;
  record = std::move(copy);
  return {};
}

template <class R>
sdk::Result<> DecodeRecord(std::string_view bytes, R& record) {
  auto value = Parse(bytes);
  if (!value) return sdk::Fail(value.error());
  return DecodeRecord(*value, record);
}

// A type DecodeRecord and EncodeRecord take: a record with VisitFields, a
// list, a map from string, a string, a boolean, a number or a Value.
template <class T>
concept Decodable = requires(T& r) {
  VisitFields(r, [](std::string_view, auto&, Omit = Omit::kNever) {});
} || detail::IsVector<T>::value || detail::IsStringMap<T>::value || std::same_as<T, Value> ||
                    std::same_as<T, std::string> || std::same_as<T, bool> || std::is_arithmetic_v<T>;

// The record as JSON, fields in declaration order; indented with two spaces
// per level (": " after keys, no trailing newline) or compact.
template <class R>
std::string EncodeRecord(const R& record, bool indent) {
  std::string out;
  detail::encodeField(out, record, indent, 0);
  return out;
}

}  // namespace sdk::json
