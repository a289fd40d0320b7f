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
// std::vector<T> (written [] when empty), std::optional<T> of any of these
// (null when unset: absent and null read as unset), std::map<std::string, T> (a JSON object, keys
// sorted), Value (any JSON, kept as read and written back as it is) and, for reading only,
// Captured<T> (a field that keeps its own error).
//
// The same decoding serves host files, settings, token answers and every
// server answer the REST client reads: DecodeRecord(bytes, record), with
// kAnswerRules for what a server wrote.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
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
#include "sdk/json/cursor.h"
#include "sdk/json/quote.h"
#include "sdk/json/value.h"

namespace sdk::json {

enum class Omit { kNever, kEmpty };

// The kind of a decoding error about a value of the wrong type for its field
// ("cannot unmarshal string into field In.big of type int64"), as opposed to
// text that is not JSON at all.
extern const sdk::ErrorKind kTypeError;

// A field that keeps its own decoding outcome: `seen` tells whether the key
// was present (`null` whether each of its values was null, which leaves
// `value` as it was), and a value of the wrong shape leaves its error in
// `error` instead of failing the whole record.
template <class T>
struct Captured {
  T value{};
  bool seen = false;
  bool null = false;
  std::optional<sdk::Error> error;
};

// The rules of a decoding beyond the JSON text itself.
struct Rules {
  // A boolean field also takes the numbers 1 (true) and 0 (false), as
  // platforms whose database keeps booleans as small integers write them.
  bool numeric_booleans = false;
};
// Host files and settings: booleans are true and false only.
inline constexpr Rules kFileRules{};
// What a server answers.
inline constexpr Rules kAnswerRules{.numeric_booleans = true};

using sdk::EqualFold;

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsCaptured : std::false_type {};
template <class T>
struct IsCaptured<Captured<T>> : std::true_type {};

// Where a value sits in the document, for errors ("In.big"); built only
// when an error is reported.
struct Path {
  const Path* parent;
  std::string_view name;
};
std::string renderPath(const Path* path);
sdk::Error typeErrorAt(std::string_view kind, const Path* path, std::string_view type);

// The decoding of one document: its cursor and the first field of the wrong
// type met (decoding goes on past it, so that a syntax error later in the
// document is the one reported, as a reader of the whole text would).
struct DecodeState {
  Cursor& cursor;
  Rules rules;
  std::optional<sdk::Error> type_error;
};

std::string_view jsonKindName(const Value& v);
// A decoding error's text with the record named: "into value of type NAME",
// "into field NAME.path of type T".
std::string qualify(std::string_view text, std::string_view record_name);
void appendInteger(std::string& out, int64_t n);
void appendUnsigned(std::string& out, uint64_t n);

template <class T>
bool streamField(DecodeState& st, T& field, const Path* path);

// A value of another shape than the field's: remembered, then skipped.
inline bool mismatch(DecodeState& st, const Path* path, std::string_view type) {
  if (!st.type_error) st.type_error = typeErrorAt(st.cursor.NextKind(), path, type);
  return st.cursor.SkipValue();
}

// Reads the value of the member `key` into the field it names: the first
// field of that exact name, else the first whose name matches ignoring
// letter case; a key no field has is skipped.
template <class R>
bool streamMember(DecodeState& st, R& record, std::string_view key, const Path* path) {
  // The index of the first field whose name `matches`; -1 for none.
  auto find = [&record](auto&& matches) {
    int index = 0, found = -1;
    VisitFields(record, [&](std::string_view name, auto&, Omit = Omit::kNever) {
      if (found < 0 && matches(name)) found = index;
      ++index;
    });
    return found;
  };
  int chosen = find([key](std::string_view name) { return name == key; });
  if (chosen < 0) chosen = find([key](std::string_view name) { return EqualFold(name, key); });
  if (chosen < 0) return st.cursor.SkipValue();
  bool ok = true;
  int index = 0;
  VisitFields(record, [&](std::string_view name, auto& field, Omit = Omit::kNever) {
    if (index++ != chosen) return;
    Path here{path, name};
    ok = streamField(st, field, &here);
  });
  return ok;
}

template <class R>
bool streamObject(DecodeState& st, R& record, const Path* path) {
  Cursor& c = st.cursor;
  bool empty = false;
  if (!c.Open('{', empty)) return false;
  std::string key;
  while (!empty) {
    if (!c.ReadKey(key) || !streamMember(st, record, key, path)) return false;
    bool more = false;
    if (!c.Next('}', more)) return false;
    if (!more) break;
  }
  return true;
}

template <std::integral T>
bool toInteger(const Number& n, T& out) {
  // An integer written as such is read from its digits, exactly.
  if (!n.text.empty()) {
    T v{};
    auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
    if (r.ec == std::errc() && r.ptr == n.text.data() + n.text.size()) {
      out = v;
      return true;
    }
    if (r.ec == std::errc::result_out_of_range) return false;
  }
  // Bounds as doubles: 2^63 and 2^64 are exact, the upper bound excluded.
  const double low = static_cast<double>(std::numeric_limits<T>::min());
  const double high = std::ldexp(1.0, std::numeric_limits<T>::digits);
  if (std::trunc(n.value) != n.value || n.value < low || n.value >= high) return false;
  out = static_cast<T>(n.value);
  return true;
}

// Null leaves a field as it was, except an optional one, which it unsets.
template <class T>
bool streamField(DecodeState& st, T& field, const Path* path) {
  Cursor& c = st.cursor;
  if constexpr (std::same_as<T, Value>) {
    return c.ReadValue(field);
  } else if constexpr (IsCaptured<T>::value) {
    // Its errors read as those of a document of its own.
    const bool first = !field.seen;
    field.seen = true;
    if (c.Peek() != 'n') {
      field.null = false;
    } else if (first) {
      field.null = true;
    }
    DecodeState inner{c, st.rules, std::nullopt};
    (void)path;
    if (!streamField(inner, field.value, nullptr)) return false;
    if (inner.type_error) field.error = std::move(inner.type_error);
    return true;
  } else {
    char next = c.Peek();
    if (next == 'n') {
      if constexpr (IsOptional<T>::value) field.reset();
      return c.ReadNull();
    }
    bool number = next == '-' || (next >= '0' && next <= '9');
    if constexpr (IsOptional<T>::value) {
      typename T::value_type value{};
      if (!streamField(st, value, path)) return false;
      field = std::move(value);
      return true;
    } else if constexpr (std::same_as<T, std::string>) {
      if (next != '"') return mismatch(st, path, "string");
      field.clear();
      return c.ReadString(field);
    } else if constexpr (std::same_as<T, bool>) {
      if (number && st.rules.numeric_booleans) {
        Number n;
        if (!c.ReadNumber(n)) return false;
        if (n.text == "1" || n.text == "0") {
          field = n.text == "1";
        } else if (!st.type_error) {
          st.type_error = typeErrorAt("number", path, "bool");
        }
        return true;
      }
      if (next != 't' && next != 'f') return mismatch(st, path, "bool");
      return c.ReadBool(field);
    } else if constexpr (std::integral<T>) {
      constexpr std::string_view kName = std::is_signed_v<T> ? (sizeof(T) == 8 ? "int64" : "int")
                                                             : (sizeof(T) == 8 ? "uint64" : "uint");
      if (!number) return mismatch(st, path, kName);
      Number n;
      if (!c.ReadNumber(n)) return false;
      if (!toInteger(n, field) && !st.type_error)
        st.type_error = typeErrorAt("number", path, kName);
      return true;
    } else if constexpr (std::floating_point<T>) {
      if (!number) return mismatch(st, path, "float64");
      Number n;
      if (!c.ReadNumber(n)) return false;
      field = static_cast<T>(n.value);
      return true;
    } else if constexpr (IsStringMap<T>::value) {
      if (next != '{') return mismatch(st, path, "object");
      T map;
      bool empty = false;
      if (!c.Open('{', empty)) return false;
      std::string key;
      while (!empty) {
        key.clear();
        if (!c.ReadKey(key)) return false;
        typename T::mapped_type element{};
        Path here{path, key};
        if (!streamField(st, element, &here)) return false;
        map.insert_or_assign(key, std::move(element));
        bool more = false;
        if (!c.Next('}', more)) return false;
        if (!more) break;
      }
      field = std::move(map);
      return true;
    } else if constexpr (IsVector<T>::value) {
      if (next != '[') return mismatch(st, path, "array");
      // The list is read anew: what it held before is dropped.
      field.clear();
      bool empty = false;
      if (!c.Open('[', empty)) return false;
      while (!empty) {
        if (!streamField(st, field.emplace_back(), path)) return false;
        bool more = false;
        if (!c.Next(']', more)) return false;
        if (!more) break;
      }
      return true;
    } else {
      if (next != '{') return mismatch(st, path, "object");
      return streamObject(st, field, path);
    }
  }
}

// Decodes into `record` itself: on failure it holds what was read before.
template <class R>
sdk::Result<> decodeInPlace(std::string_view bytes, R& record, bool whole, Rules rules) {
  Cursor cursor(bytes);
  DecodeState st{cursor, rules, std::nullopt};
  if (!streamField(st, record, nullptr)) return sdk::Fail(cursor.Error());
  if (whole && !cursor.ExpectEnd()) return sdk::Fail(cursor.Error());
  if (st.type_error) return sdk::Fail(*st.type_error);
  return {};
}

template <class R>
sdk::Result<> decodeBytes(std::string_view bytes, R& record, bool whole, Rules rules) {
  R copy = record;
  auto decoded = decodeInPlace(bytes, copy, whole, rules);
  if (decoded) record = std::move(copy);
  return decoded;
}

void newline(std::string& out, bool indent, int level);
// Before each element of a list `level` deep: "[" or ",", then its line.
void listElement(std::string& out, bool first, bool indent, int level);
// After the elements: "]" on a line of its own, or "[]" for a list of none.
void listEnd(std::string& out, bool empty, bool indent, int level);

template <class T>
void encodeField(std::string& out, const T& field, bool indent, int level) {
  if constexpr (IsOptional<T>::value) {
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
    bool first = true;
    for (const auto& element : field) {
      listElement(out, first, indent, level);
      first = false;
      encodeField(out, element, indent, level + 1);
    }
    listEnd(out, first, indent, level);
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

// Fills `record` from the bytes of one JSON document, read straight into
// the fields (no document tree is built): keys match fields ignoring letter
// case (an exact match preferred), unknown keys are skipped, null leaves a
// field as it was, a known key of the wrong type fails the whole decode
// (after the whole text was checked: a syntax error is reported first). On
// failure the record is unchanged. A top-level null changes nothing.
template <class R>
sdk::Result<> DecodeRecord(std::string_view bytes, R& record, Rules rules = kFileRules) {
  return detail::decodeBytes(bytes, record, /*whole=*/true, rules);
}
template <class R>
sdk::Result<> DecodeRecord(const std::string& bytes, R& record, Rules rules = kFileRules) {
  return detail::decodeBytes(std::string_view(bytes), record, /*whole=*/true, rules);
}
template <class R>
sdk::Result<> DecodeRecord(const char* bytes, R& record, Rules rules = kFileRules) {
  return detail::decodeBytes(std::string_view(bytes), record, /*whole=*/true, rules);
}

// As DecodeRecord, for the first JSON value of `bytes`; what follows it is
// not examined.
template <class R>
sdk::Result<> DecodeRecordFirst(std::string_view bytes, R& record, Rules rules = kFileRules) {
  return detail::decodeBytes(bytes, record, /*whole=*/false, rules);
}

// The same rules for a document already read into a Value.
template <class R>
sdk::Result<> DecodeRecord(const Value& value, R& record, Rules rules = kFileRules) {
  auto text = Encode(value, /*indent=*/false);
  if (!text) return sdk::Fail(text.error());
  return detail::decodeBytes(std::string_view(*text), record, /*whole=*/true, rules);
}

// A type DecodeRecord and EncodeRecord take: a record with VisitFields, a
// list, a map from string, a string, a boolean, a number or a Value.
template <class T>
concept Decodable = requires(T& r) {
  VisitFields(r, [](std::string_view, auto&, Omit = Omit::kNever) {});
}
|| detail::IsVector<T>::value || detail::IsStringMap<T>::value || std::same_as<T, Value> ||
    std::same_as<T, std::string> || std::same_as<T, bool> || std::is_arithmetic_v<T>;

// The record as JSON, fields in declaration order; indented with two spaces
// per level (": " after keys, no trailing newline) or compact.
template <class R>
std::string EncodeRecord(const R& record, bool indent) {
  std::string out;
  detail::encodeField(out, record, indent, 0);
  return out;
}
// A JSON array written one element at a time, laid out as EncodeRecord lays
// out a list: for a list too long to hold as records, whose elements are kept
// only as the text they encode to.
class ArrayWriter {
 public:
  explicit ArrayWriter(bool indent) : indent_(indent) {}
  template <class R>
  void Add(const R& element) {
    detail::listElement(text_, count_ == 0, indent_, 0);
    ++count_;
    detail::encodeField(text_, element, indent_, 1);
  }
  // The document ("[]" when nothing was added); the writer is spent.
  std::string Finish() &&;

 private:
  std::string text_;
  bool indent_;
  size_t count_ = 0;
};

}  // namespace sdk::json
