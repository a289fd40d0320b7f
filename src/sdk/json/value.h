// A value type for any JSON document (null, boolean, number, string, list,
// object) and the byte-level reader and writer for it. A number read from
// text keeps the digits it was written with (written back unchanged) beside
// its double-precision value; objects keep their members in source order.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sdk/common/error.h"

namespace sdk::json {

class Value;
struct Member;

// The members of a JSON object, in the order they were read or inserted.
// Keys are unique: reading a document with a repeated key keeps the first
// position and the last value. Encoding always writes keys in ascending byte
// order, whatever the stored order.
class Object {
 public:
  Object();
  Object(std::initializer_list<Member> members);
  // Declared here and defined where Member is complete.
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Replaces the value of `key` in place, or appends a new member.
  void Set(std::string key, Value value);
  // Removes `key`; false when it was absent.
  bool Erase(std::string_view key);

  std::size_t size() const;
  bool empty() const;
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Member> members_;
};

using Array = std::vector<Value>;

// A number: its double-precision value and, when it was read from text, the
// text as written (empty for numbers made in the program).
struct Number {
  double value = 0;
  std::string text;
  friend bool operator==(const Number& a, const Number& b) { return a.value == b.value; }
};

class Value {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(double d) : v_(Number{d, {}}) {}
  Value(int i) : v_(Number{static_cast<double>(i), {}}) {}
  Value(Number n) : v_(std::move(n)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::kNull; }
  bool IsBool() const { return kind() == Kind::kBool; }
  bool IsNumber() const { return kind() == Kind::kNumber; }
  bool IsString() const { return kind() == Kind::kString; }
  bool IsArray() const { return kind() == Kind::kArray; }
  bool IsObject() const { return kind() == Kind::kObject; }

  // Accessors; calling one for another kind is a programming error
  // (std::bad_variant_access).
  bool AsBool() const { return std::get<bool>(v_); }
  double AsNumber() const { return std::get<Number>(v_).value; }
  // The number's text as read, or "" for a number made in the program.
  const std::string& NumberText() const { return std::get<Number>(v_).text; }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  const Array& AsArray() const { return std::get<Array>(v_); }
  Array& AsArray() { return std::get<Array>(v_); }
  const Object& AsObject() const { return std::get<Object>(v_); }
  Object& AsObject() { return std::get<Object>(v_); }

  // The member `key` of an object; null when absent or not an object.
  const Value& operator[](std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
inline std::vector<Member>::const_iterator Object::end() const { return members_.end(); }

// Nesting deeper than this is rejected by Parse (and by record decoding), so
// that no hostile document can exhaust the stack.
inline constexpr int kMaxDepth = 1000;

// Parses one JSON document. Fails on invalid JSON, trailing non-space bytes,
// numbers outside the double range (too small ones read as zero), nesting
// deeper than kMaxDepth and a NUL byte anywhere; the error says what was
// wrong and where ("invalid character 'x' looking for beginning of value at
// line 2, column 7"). Inside strings, each invalid UTF-8 byte and each \u
// escape of a lone surrogate reads as U+FFFD.
sdk::Result<Value> Parse(std::string_view bytes);

// Parses the first JSON value of `bytes`; what follows it is not examined.
sdk::Result<Value> ParseFirst(std::string_view bytes);

// The name the settings store's type errors give a value's kind: "string",
// "float64", "bool", "[]interface {}", "map[string]interface {}"; "<nil>" for
// null (the names the host's own tools print for these kinds).
std::string_view KindTypeName(const Value& value);

// Number text: the shortest decimal form that reads back to the same double;
// exponent form only when the decimal exponent is < -6 or >= 21 (1e+21,
// 1e-07), integers without fraction. Non-finite values have no JSON form.
sdk::Result<std::string> FormatNumber(double d);
// Number text without any exponent (1e21 as a one and twenty-one zeros).
std::string FormatNumberPlain(double d);

// Encodes a value. Objects are written with keys in ascending byte order.
// `indent` false: compact. `indent` true: two spaces per level, one member or
// element per line, ": " after keys, "{}" and "[]" for empty containers, no
// trailing newline. Fails only for a non-finite number.
sdk::Result<std::string> Encode(const Value& value, bool indent);

// Appends the encoding of `value` at nesting `level` (the record writer's
// hook for fields that hold any JSON value); false for a non-finite number.
bool AppendValue(std::string& out, const Value& value, bool indent, int level);

}  // namespace sdk::json
