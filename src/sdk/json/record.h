// Reading JSON into records and writing records as JSON. A record declares
// its fields once, in order, with a VisitFields overload found by ADL:
//
//   void VisitFields(Account& r, auto&& field) {
//     field("GUID", r.GUID);
//     field("Name", r.Name);
//     field("guid", r.QuotaGUID, json::Omit::kEmpty);  // left out when empty
//   }
//
// Every record of a type has the same fields, in the same order, named by
// string literals: the decoder makes a table of them once for each type
// and keeps their names.
//
// Field types: std::string, bool, integers, double, nested records,
// std::vector<T> (written [] when empty), std::optional<std::vector<T>> (null
// when unset), std::map<std::string, T> (a JSON object, keys sorted),
// Value (any JSON, kept as read and written back as it is) and, for reading
// only, Captured<T> (a field that keeps its own error) and Unkept<T> (a field
// checked and not kept).
//
// The same decoding serves host files, settings, token answers and every
// server answer the REST client reads: DecodeRecord(bytes, record).
#pragma once

#include <algorithm>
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

// A field read for its checks only: a value a T field takes passes, one it
// does not take fails the decoding with the same error, and nothing is kept.
// For a reader that wants a few fields of many records, where keeping the
// others would cost most of the time; a string or a list of strings is
// checked without being copied.
template <class T>
struct Unkept {
  using type = T;
};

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
template <class T>
struct IsCaptured : std::false_type {};
template <class T>
struct IsCaptured<Captured<T>> : std::true_type {};
template <class T>
struct IsUnkept : std::false_type {};
template <class T>
struct IsUnkept<Unkept<T>> : std::true_type {};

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

// The field of a record of type R that a key names: the first field of that
// exact name, else the first whose name matches ignoring letter case; -1 for
// none.
template <class R>
int fieldIndex(R& record, std::string_view key) {
  int index = 0, found = -1;
  VisitFields(record, [&](std::string_view name, auto&, Omit = Omit::kNever) {
    if (found < 0 && name == key) found = index;
    ++index;
  });
  if (found >= 0) return found;
  index = 0;
  VisitFields(record, [&](std::string_view name, auto&, Omit = Omit::kNever) {
    if (found < 0 && EqualFold(name, key)) found = index;
    ++index;
  });
  return found;
}

// The keys of the last object read as a record of one type, in order, with
// the field each named. The objects of a list share their keys and their
// order, so a key is most often found by one comparison with the key at the
// same place in the object before; a key written plainly is compared with
// the document's bytes before it is even read. Bounded: long keys and keys
// past the first few dozen are looked up each time.
struct KeyMemo {
  static constexpr size_t kKeys = 64, kKeyLength = 64;
  struct Key {
    std::string quoted;  // the key as decoded, between quotes
    int index = -1;
    bool plain = false;  // printable ASCII without quote or backslash
    std::string_view text() const { return std::string_view(quoted).substr(1, quoted.size() - 2); }
  };
  std::vector<Key> keys;

  const Key* plainAt(size_t position) const {
    return position < keys.size() && keys[position].plain ? &keys[position] : nullptr;
  }

  template <class R>
  int find(R& record, size_t position, std::string_view key) {
    if (position < keys.size() && keys[position].text() == key) return keys[position].index;
    int index = fieldIndex(record, key);
    if (key.size() <= kKeyLength && position <= keys.size() && position < kKeys) {
      if (position == keys.size()) keys.emplace_back();
      bool plain = std::all_of(key.begin(), key.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
      });
      Key& k = keys[position];
      k.quoted.assign(1, '"').append(key).push_back('"');
      k.index = index;
      k.plain = plain;
    }
    return index;
  }
};

// A record type's fields by index: each field's name, its place in the
// record and the reader of its type, so that a member's value goes to its
// field with one call. Built once for each type, from a record made for
// the purpose; a type whose fields are not all inside the record itself is
// read field by field through VisitFields instead.
template <class T>
bool readFieldAt(DecodeState& st, void* field, const Path* path) {
  return streamField(st, *static_cast<T*>(field), path);
}
struct FieldTable {
  struct Entry {
    std::string_view name;
    size_t offset;
    bool (*read)(DecodeState&, void*, const Path*);
  };
  std::vector<Entry> entries;
  bool usable = true;
};
template <class R>
const FieldTable& fieldTable() {
  static const FieldTable table = [] {
    FieldTable t;
    R probe{};
    const auto* begin = reinterpret_cast<const char*>(&probe);
    const auto* end = begin + sizeof(R);
    VisitFields(probe, [&](std::string_view name, auto& f, Omit = Omit::kNever) {
      using F = std::remove_reference_t<decltype(f)>;
      const auto* at = reinterpret_cast<const char*>(&f);
      if (at < begin || at + sizeof(F) > end) {
        t.usable = false;
        return;
      }
      t.entries.push_back({name, static_cast<size_t>(at - begin), &readFieldAt<F>});
    });
    return t;
  }();
  return table;
}

template <class R>
bool streamObject(DecodeState& st, R& record, const Path* path) {
  Cursor& c = st.cursor;
  bool empty = false;
  if (!c.Open('{', empty)) return false;
  if (empty) return true;
  thread_local KeyMemo memo;  // one for each record type
  const FieldTable& table = fieldTable<R>();
  std::string scratch;
  for (size_t position = 0;; ++position) {
    int index = -1;
    bool known = false;
    if (const KeyMemo::Key* before = memo.plainAt(position)) {
      auto match = c.MatchKey(before->quoted);
      if (match == Cursor::KeyMatch::kFailed) return false;
      known = match == Cursor::KeyMatch::kYes;
      if (known) index = before->index;
    }
    if (!known) {
      std::string_view key;
      if (!c.ReadKeyView(scratch, key)) return false;
      index = memo.find(record, position, key);
    }
    bool ok = true;
    if (index < 0) {
      ok = c.SkipValue();
    } else if (table.usable) {
      const FieldTable::Entry& field = table.entries[static_cast<size_t>(index)];
      Path here{path, field.name};
      ok = field.read(st, reinterpret_cast<char*>(&record) + field.offset, &here);
    } else {
      int i = 0;
      VisitFields(record, [&](std::string_view name, auto& f, Omit = Omit::kNever) {
        if (i++ != index) return;
        Path here{path, name};
        ok = streamField(st, f, &here);
      });
    }
    if (!ok) return false;
    bool more = false;
    if (!c.Next('}', more)) return false;
    if (!more) return true;
  }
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

// A value checked as a T field would read it, kept nowhere.
template <class T>
bool checkValue(DecodeState& st, const Path* path) {
  Cursor& c = st.cursor;
  if constexpr (std::same_as<T, std::string> || IsVector<T>::value) {
    char next = c.Peek();
    if (next == 'n') return c.ReadNull();
    if constexpr (std::same_as<T, std::string>) {
      if (next != '"') return mismatch(st, path, "string");
      return c.SkipString();
    } else {
      if (next != '[') return mismatch(st, path, "array");
      bool empty = false;
      if (!c.Open('[', empty)) return false;
      while (!empty) {
        if (!checkValue<typename T::value_type>(st, path)) return false;
        bool more = false;
        if (!c.Next(']', more)) return false;
        if (!more) break;
      }
      return true;
    }
  } else {
    T value{};
    return streamField(st, value, path);
  }
}

// Sets a list element as a new one is, keeping the room its strings and
// lists have.
template <class E>
void renew(E& element) {
  if constexpr (std::is_copy_assignable_v<E>) {
    static const E kNew{};
    element = kNew;
  } else {
    element = E{};
  }
}

// Null leaves a field as it was, except a nullable list, which it unsets.
template <class T>
bool streamField(DecodeState& st, T& field, const Path* path) {
  Cursor& c = st.cursor;
  if constexpr (std::same_as<T, Value>) {
    return c.ReadValue(field);
  } else if constexpr (IsUnkept<T>::value) {
    return checkValue<typename T::type>(st, path);
  } else if constexpr (IsCaptured<T>::value) {
    // Its errors read as those of a document of its own.
    const bool first = !field.seen;
    field.seen = true;
    if (c.Peek() != 'n') {
      field.null = false;
    } else if (first) {
      field.null = true;
    }
    DecodeState inner{c, std::nullopt};
    (void)path;
    if (!streamField(inner, field.value, nullptr)) return false;
    if (inner.type_error) field.error = std::move(inner.type_error);
    return true;
  } else {
    char next = c.Peek();
    if (next == 'n') {
      if constexpr (IsOptionalVector<T>::value) field.reset();
      return c.ReadNull();
    }
    bool number = next == '-' || (next >= '0' && next <= '9');
    if constexpr (IsOptionalVector<T>::value) {
      typename T::value_type list;
      if (!streamField(st, list, path)) return false;
      field = std::move(list);
      return true;
    } else if constexpr (std::same_as<T, std::string>) {
      if (next != '"') return mismatch(st, path, "string");
      field.clear();
      return c.ReadString(field);
    } else if constexpr (std::same_as<T, bool>) {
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
      // The list is refilled from its start, as a fresh one would be. The
      // elements it already holds are read into again, each first set as a
      // new one is (its strings keep their room), so that a list read page
      // after page allocates little; those left over are dropped, also
      // when the reading fails.
      size_t count = 0;
      struct Cut {
        T& list;
        const size_t& count;
        ~Cut() { list.erase(list.begin() + static_cast<std::ptrdiff_t>(count), list.end()); }
      } cut{field, count};
      bool empty = false;
      if (!c.Open('[', empty)) return false;
      // Most lists are short: one allocation for the first few elements.
      if (!empty && field.capacity() == 0) field.reserve(4);
      while (!empty) {
        if (count < field.size()) {
          renew(field[count]);
        } else {
          field.emplace_back();
        }
        ++count;
        if (!streamField(st, field[count - 1], path)) return false;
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
sdk::Result<> decodeInPlace(std::string_view bytes, R& record, bool whole) {
  Cursor cursor(bytes);
  DecodeState st{cursor, std::nullopt};
  if (!streamField(st, record, nullptr)) return sdk::Fail(cursor.Error());
  if (whole && !cursor.ExpectEnd()) return sdk::Fail(cursor.Error());
  if (st.type_error) return sdk::Fail(*st.type_error);
  return {};
}

template <class R>
sdk::Result<> decodeBytes(std::string_view bytes, R& record, bool whole) {
  R copy = record;
  auto decoded = decodeInPlace(bytes, copy, whole);
  if (decoded) record = std::move(copy);
  return decoded;
}

void newline(std::string& out, bool indent, int level);

template <class T>
void encodeField(std::string& out, const T& field, bool indent, int level) {
  static_assert(!IsUnkept<T>::value, "an Unkept field holds nothing to write");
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

// Fills `record` from the bytes of one JSON document, read straight into
// the fields (no document tree is built): keys match fields ignoring letter
// case (an exact match preferred), unknown keys are skipped, null leaves a
// field as it was, a known key of the wrong type fails the whole decode
// (after the whole text was checked: a syntax error is reported first). On
// failure the record is unchanged. A top-level null changes nothing.
template <class R>
sdk::Result<> DecodeRecord(std::string_view bytes, R& record) {
  return detail::decodeBytes(bytes, record, /*whole=*/true);
}
template <class R>
sdk::Result<> DecodeRecord(const std::string& bytes, R& record) {
  return detail::decodeBytes(std::string_view(bytes), record, /*whole=*/true);
}
template <class R>
sdk::Result<> DecodeRecord(const char* bytes, R& record) {
  return detail::decodeBytes(std::string_view(bytes), record, /*whole=*/true);
}

// As DecodeRecord, for the first JSON value of `bytes`; what follows it is
// not examined.
template <class R>
sdk::Result<> DecodeRecordFirst(std::string_view bytes, R& record) {
  return detail::decodeBytes(bytes, record, /*whole=*/false);
}

// As DecodeRecordFirst, straight into `record` with no copy taken: on
// failure the record holds what was read before the fault. For a record the
// caller drops on failure and reuses, so that its lists keep their room.
template <class R>
sdk::Result<> DecodeRecordFirstInPlace(std::string_view bytes, R& record) {
  return detail::decodeInPlace(bytes, record, /*whole=*/false);
}

// The same rules for a document already read into a Value.
template <class R>
sdk::Result<> DecodeRecord(const Value& value, R& record) {
  auto text = Encode(value, /*indent=*/false);
  if (!text) return sdk::Fail(text.error());
  return detail::decodeBytes(std::string_view(*text), record, /*whole=*/true);
}

// The string value of the first member of the top-level object whose key
// matches `name` ignoring letter case, found without reading what follows
// it; empty when the text is no object, the member is missing or its value
// is not a string. A quick look ahead, not a decoding: a later member of the
// same name, or an error further on, goes unseen.
std::string FirstMemberString(std::string_view bytes, std::string_view name);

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

}  // namespace sdk::json
