#include "sdk/json/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "sdk/common/utf8.h"
#include "sdk/json/quote.h"

namespace sdk::json {

Object::Object() = default;
Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

Object::Object(std::initializer_list<Member> members) {
  for (const Member& m : members) Set(m.key, m.value);
}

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

void Object::Set(std::string key, Value value) {
  if (Value* existing = Find(key)) {
    *existing = std::move(value);
    return;
  }
  members_.push_back(Member{std::move(key), std::move(value)});
}

bool Object::Erase(std::string_view key) {
  auto it =
      std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.key == key; });
  if (it == members_.end()) return false;
  members_.erase(it);
  return true;
}

bool operator==(const Object& a, const Object& b) {
  if (a.size() != b.size()) return false;
  for (const Member& m : a) {
    const Value* other = b.Find(m.key);
    if (other == nullptr || !(*other == m.value)) return false;
  }
  return true;
}

namespace {

// Go reads each byte of an invalid UTF-8 sequence as U+FFFD; the parser
// underneath rejects such input, so it is repaired first (only when needed).
// Outside strings an invalid byte is a syntax error either way.
// The length of the valid sequence at s[i], 0 when the byte there is invalid.
size_t validUtf8Length(std::string_view s, size_t i) {
  DecodedRune rune = DecodeRune(s.substr(i));
  return rune.valid ? rune.size : 0;
}

std::optional<std::string> repairUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  bool bad = false;
  for (size_t k = i; k < s.size();) {
    size_t n = validUtf8Length(s, k);
    if (n == 0) {
      bad = true;
      break;
    }
    k += n;
  }
  if (!bad) return std::nullopt;
  std::string out(s.substr(0, i));
  while (i < s.size()) {
    size_t n = validUtf8Length(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Builds a Value from the parser's events without recursion; the parser
// itself keeps its nesting state on the heap as well.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(Value()); }
  bool boolean(bool b) override { return add(Value(b)); }
  bool number_integer(number_integer_t n) override { return add(Value(static_cast<double>(n))); }
  bool number_unsigned(number_unsigned_t n) override { return add(Value(static_cast<double>(n))); }
  bool number_float(number_float_t d, const string_t& literal) override {
    if (!std::isfinite(d)) {
      error_ = "number " + literal + " is out of range";
      return false;
    }
    return add(Value(d));
  }
  bool string(string_t& s) override { return add(Value(std::move(s))); }
  bool binary(binary_t&) override {
    error_ = "unexpected binary value";
    return false;
  }
  bool start_object(std::size_t) override { return open(Value(Object())); }
  bool key(string_t& k) override {
    keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(Array())); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    constexpr std::string_view kPrefix = "parse error at ";
    if (auto pos = error_.find(kPrefix); pos != std::string::npos) {
      error_.erase(0, pos + kPrefix.size());
    }
    return false;
  }

  Value Take() { return std::move(root_); }
  const std::string& ErrorText() const { return error_; }

 private:
  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& top = stack_.back();
    if (top.IsArray()) {
      top.AsArray().push_back(std::move(v));
    } else {
      top.AsObject().Set(std::move(keys_.back()), std::move(v));
      keys_.pop_back();
    }
    return true;
  }
  bool open(Value container) {
    if (stack_.size() >= static_cast<size_t>(kMaxDepth)) {
      error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    stack_.push_back(std::move(container));
    return true;
  }
  bool close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    return add(std::move(done));
  }

  Value root_;
  std::vector<Value> stack_;
  std::vector<std::string> keys_;
  std::string error_;
};

void appendNumber(std::string& out, double d) {
  char buf[64];
  double abs = std::fabs(d);
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, d,
                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buf, r.ptr - buf);
  // "1e-07" is written "1e-7"; positive exponents keep their two digits.
  size_t n = text.size();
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

bool encodeValue(std::string& out, const Value& v, bool indent, int level) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += "null";
      return true;
    case Value::Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      return true;
    case Value::Kind::kNumber:
      if (!std::isfinite(v.AsNumber())) return false;
      appendNumber(out, v.AsNumber());
      return true;
    case Value::Kind::kString:
      AppendQuoted(out, v.AsString());
      return true;
    case Value::Kind::kArray: {
      const Array& a = v.AsArray();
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

sdk::Result<Value> Parse(std::string_view bytes) {
  // A NUL byte is never valid JSON (inside a string it must be escaped), but
  // the parser underneath takes it for the end of the input.
  if (auto nul = bytes.find('\0'); nul != std::string_view::npos) {
    return sdk::Fail("invalid character '\\x00' at offset " + std::to_string(nul));
  }
  std::optional<std::string> repaired = repairUtf8(bytes);
  std::string_view input = repaired ? std::string_view(*repaired) : bytes;
  Builder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(input.begin(), input.end(), &builder);
  } catch (const std::exception& e) {
    return sdk::Fail(std::string(e.what()));
  }
  if (!ok) {
    return sdk::Fail(builder.ErrorText().empty() ? std::string("invalid JSON")
                                                 : builder.ErrorText());
  }
  return builder.Take();
}

std::string_view GoTypeName(const Value& value) {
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
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

sdk::Result<std::string> Encode(const Value& value, bool indent) {
  std::string out;
  if (!encodeValue(out, value, indent, 0)) return sdk::Fail("json: unsupported value: NaN or Inf");
  return out;
}

}  // namespace sdk::json
