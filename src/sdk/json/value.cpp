/*
 * Stores object members in a flat vector, compares and looks up values, and writes them as JSON
 * text. Encode and AppendValue both run the recursive encodeValue, which appends to one string and
 * stops at the first number that has no JSON form. FormatNumber shares appendNumber with it, so
 * numbers made in the program look the same on both paths. Reading is handed to detail::Cursor.
 */
#include "sdk/json/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "sdk/common/utf8.h"
#include "sdk/json/cursor.h"
#include "sdk/json/quote.h"

namespace sdk::json {

// A Member holds a Value, and a Value can hold an Object, so the vector's element type is complete
// only after all three are declared.
Object::Object() = default;
Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

// Going through Set keeps keys unique: {"a",1}, {"b",2}, {"a",3} gives a = 3, then b = 2.
Object::Object(std::initializer_list<Member> members) {
  for (const Member& m : members) Set(m.key, m.value);
}

// Scans from the front, so the cost grows with the number of members. The pointer is null when the
// key is absent, and a later Set that appends, or an Erase, can invalidate it.
const Value* Object::Find(std::string_view key) const {
  for (const Member& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

Value* Object::Find(std::string_view key) {
  for (Member& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// Both arguments are taken by value, so a value copied from this same object stays intact when
// push_back moves the storage. The lookup must come before `key` is moved from.
void Object::Set(std::string key, Value value) {
  if (Value* existing = Find(key)) {
    *existing = std::move(value);
    return;
  }
  members_.push_back(Member{std::move(key), std::move(value)});
}

// Later members shift down and keep their order; pointers to them from Find no longer hold.
bool Object::Erase(std::string_view key) {
  auto it =
      std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.key == key; });
  if (it == members_.end()) return false;
  members_.erase(it);
  return true;
}

const Value& Value::operator[](std::string_view key) const {
  // One shared null outlives every call, so the returned reference stays valid and lookups can be
  // chained: v["a"]["b"] is null when "a" is missing.
  static const Value kNull;
  if (!IsObject()) return kNull;
  const Value* member = AsObject().Find(key);
  return member != nullptr ? *member : kNull;
}

// Order does not matter: {"a":1,"b":2} equals {"b":2,"a":1}. Since keys are unique and the sizes
// match, checking one direction is enough.
bool operator==(const Object& a, const Object& b) {
  if (a.size() != b.size()) return false;
  for (const Member& m : a) {
    const Value* other = b.Find(m.key);
    if (other == nullptr || !(*other == m.value)) return false;
  }
  return true;
}

namespace {

// Expects a finite number; callers test that first. Fixed form is used for zero and from 1e-6 up
// to, but not including, 1e21, which keeps the text well within the 64 bytes. A wider fixed range
// would need a larger buffer.
void appendNumber(std::string& out, double d) {
  char buf[64];
  double abs = std::fabs(d);
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, d,
                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buf, r.ptr - buf);
  // "1e-07" is written "1e-7"; positive exponents keep their two digits.
  size_t n = text.size();
  // Only a two-digit negative exponent with a leading zero matches: 1e-10 has '1' in that place,
  // and in 1e-100 the 'e' sits further left.
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    out.append(text.substr(0, n - 2));
    out.push_back(text[n - 1]);
    return;
  }
  out.append(text);
}

void newline(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<size_t>(level) * 2, ' ');
}

// On false, `out` keeps what was written up to the bad number, so the caller must discard it.
bool encodeValue(std::string& out, const Value& v, bool indent, int level) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += "null";
      return true;
    case Value::Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      return true;
    case Value::Kind::kNumber:
      // A number read from text keeps the digits it was written with.
      if (!v.NumberText().empty()) {
        out += v.NumberText();
        return true;
      }
      if (!std::isfinite(v.AsNumber())) return false;
      appendNumber(out, v.AsNumber());
      return true;
    case Value::Kind::kString:
      AppendQuoted(out, v.AsString());
      return true;
    case Value::Kind::kArray: {
      const Array& a = v.AsArray();
      // Returning early keeps an indented empty list on one line, with no break between the
      // brackets.
      if (a.empty()) {
        out += "[]";
        return true;
      }
      out.push_back('[');
      for (size_t i = 0; i < a.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (indent) newline(out, level + 1);
        if (!encodeValue(out, a[i], indent, level + 1)) return false;
      }
      if (indent) newline(out, level);
      out.push_back(']');
      return true;
    }
    case Value::Kind::kObject: {
      const Object& o = v.AsObject();
      if (o.empty()) {
        out += "{}";
        return true;
      }
      // Sorting pointers leaves the stored order untouched and copies no member. Unique keys mean
      // no ties, so an unstable sort still gives one fixed result.
      std::vector<const Member*> sorted;
      sorted.reserve(o.size());
      for (const Member& m : o) sorted.push_back(&m);
      // std::string compares as unsigned char: ascending byte order.
      std::sort(sorted.begin(), sorted.end(),
                [](const Member* a, const Member* b) { return a->key < b->key; });
      out.push_back('{');
      for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (indent) newline(out, level + 1);
        AppendQuoted(out, sorted[i]->key);
        out += indent ? ": " : ":";
        if (!encodeValue(out, sorted[i]->value, indent, level + 1)) return false;
      }
      if (indent) newline(out, level);
      out.push_back('}');
      return true;
    }
  }
  return false;
}

}  // namespace

sdk::Result<Value> Parse(std::string_view bytes) { return detail::Cursor(bytes).Read(true); }

sdk::Result<Value> ParseFirst(std::string_view bytes) { return detail::Cursor(bytes).Read(false); }

std::string_view KindTypeName(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return "<nil>";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kNumber:
      return "float64";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kArray:
      return "[]interface {}";
    case Value::Kind::kObject:
      return "map[string]interface {}";
  }
  return "";
}

sdk::Result<std::string> FormatNumber(double d) {
  if (!std::isfinite(d)) return sdk::Fail("json: unsupported value: " + FormatNumberPlain(d));
  std::string out;
  appendNumber(out, d);
  return out;
}

std::string FormatNumberPlain(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // 400 bytes hold the longest results: the largest double has 309 digits, and 5e-324 takes 326
  // characters.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// `level` is the depth of the value itself: its members go one level deeper and its closing
// bracket returns to `level`. The first line gets no indent here.
bool AppendValue(std::string& out, const Value& value, bool indent, int level) {
  return encodeValue(out, value, indent, level);
}

sdk::Result<std::string> Encode(const Value& value, bool indent) {
  std::string out;
  if (!encodeValue(out, value, indent, 0)) return sdk::Fail("json: unsupported value: NaN or Inf");
  return out;
}

}  // namespace sdk::json
