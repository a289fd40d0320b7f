#include "sdk/json/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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

const Value& Value::operator[](std::string_view key) const {
  static const Value kNull;
  if (!IsObject()) return kNull;
  const Value* member = AsObject().Find(key);
  return member != nullptr ? *member : kNull;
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

// The reader: one pass over the bytes, nesting kept on a heap stack (no
// recursion), every error naming what was wrong and where (line and column,
// counted in bytes from 1).
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // One value; with `whole`, nothing but white space may follow it.
  sdk::Result<Value> Read(bool whole) {
    Value root;
    if (!readDocument(root)) return sdk::Fail(error_);
    if (whole) {
      skipSpace();
      if (i_ < s_.size()) {
        fail("invalid character " + describe(s_[i_]) + " after top-level value");
        return sdk::Fail(error_);
      }
    }
    return root;
  }

 private:
  struct Frame {
    Value container;
    std::string key;
  };

  static std::string describe(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == '\'') return "'\\''";
    if (u == '"') return "'\"'";
    if (u < 0x20 || u >= 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      return std::string("'\\x") + kHex[u >> 4] + kHex[u & 15] + "'";
    }
    return std::string("'") + c + "'";
  }

  // Records the first error, with the position of byte i_ (or the end).
  bool fail(std::string what) {
    if (!error_.empty()) return false;
    size_t line = 1, column = 1;
    size_t end = std::min(i_, s_.size());
    for (size_t k = 0; k < end; ++k) {
      if (s_[k] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error_ = std::move(what) + " at line " + std::to_string(line) + ", column " +
             std::to_string(column);
    return false;
  }
  bool failEnd() {
    i_ = s_.size();
    return fail("unexpected end of JSON input");
  }

  void skipSpace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++i_;
    }
  }

  bool expect(char c, std::string_view context) {
    skipSpace();
    if (i_ >= s_.size()) return failEnd();
    if (s_[i_] != c) {
      return fail("invalid character " + describe(s_[i_]) + " " + std::string(context));
    }
    ++i_;
    return true;
  }

  bool readDocument(Value& root) {
    std::vector<Frame> stack;
    Value value;
    for (;;) {
      // A value starts here.
      skipSpace();
      if (i_ >= s_.size()) return failEnd();
      char c = s_[i_];
      bool opened = false;
      if (c == '{' || c == '[') {
        if (stack.size() >= static_cast<size_t>(kMaxDepth)) {
          return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        ++i_;
        skipSpace();
        char close = c == '{' ? '}' : ']';
        if (i_ < s_.size() && s_[i_] == close) {
          ++i_;
          value = c == '{' ? Value(Object()) : Value(Array());
        } else {
          stack.push_back(Frame{c == '{' ? Value(Object()) : Value(Array()), {}});
          opened = true;
          if (c == '{' && !readKey(stack.back().key)) return false;
        }
      } else if (!readScalar(value)) {
        return false;
      }
      if (opened) continue;
      // A value is complete: place it, closing containers as they end.
      for (;;) {
        if (stack.empty()) {
          root = std::move(value);
          return true;
        }
        Frame& top = stack.back();
        if (top.container.IsArray()) {
          top.container.AsArray().push_back(std::move(value));
        } else {
          top.container.AsObject().Set(std::move(top.key), std::move(value));
        }
        skipSpace();
        if (i_ >= s_.size()) return failEnd();
        char next = s_[i_];
        bool array = top.container.IsArray();
        if (next == ',') {
          ++i_;
          if (!array && !readKey(top.key)) return false;
          break;
        }
        if (next == (array ? ']' : '}')) {
          ++i_;
          value = std::move(top.container);
          stack.pop_back();
          continue;
        }
        return fail("invalid character " + describe(next) +
                    (array ? " after array element" : " after object key:value pair"));
      }
    }
  }

  // A member's key and the colon after it.
  bool readKey(std::string& key) {
    skipSpace();
    if (i_ >= s_.size()) return failEnd();
    if (s_[i_] != '"') {
      return fail("invalid character " + describe(s_[i_]) + " looking for beginning of object key string");
    }
    key.clear();
    if (!readString(key)) return false;
    return expect(':', "after object key");
  }

  bool readLiteral(std::string_view word, Value v, Value& out) {
    for (size_t k = 0; k < word.size(); ++k, ++i_) {
      if (i_ >= s_.size()) return failEnd();
      if (s_[i_] != word[k]) {
        return fail("invalid character " + describe(s_[i_]) + " in literal " +
                    std::string(word) + " (expecting '" + word[k] + "')");
      }
    }
    out = std::move(v);
    return true;
  }

  bool readScalar(Value& out) {
    char c = s_[i_];
    switch (c) {
      case '"': {
        std::string text;
        if (!readString(text)) return false;
        out = Value(std::move(text));
        return true;
      }
      case 't':
        return readLiteral("true", Value(true), out);
      case 'f':
        return readLiteral("false", Value(false), out);
      case 'n':
        return readLiteral("null", Value(), out);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return readNumber(out);
        return fail("invalid character " + describe(c) + " looking for beginning of value");
    }
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  bool readNumber(Value& out) {
    size_t start = i_;
    auto digits = [&]() {
      size_t from = i_;
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
      return i_ > from;
    };
    auto badAt = [&](std::string_view context) {
      if (i_ >= s_.size()) return failEnd();
      return fail("invalid character " + describe(s_[i_]) + " " + std::string(context));
    };
    if (s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return badAt("in numeric literal");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return badAt("after decimal point in numeric literal");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return badAt("in exponent of numeric literal");
    }
    std::string_view text = s_.substr(start, i_ - start);
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
      // Too small rounds to zero; too large has no double.
      std::string copy(text);
      d = std::strtod(copy.c_str(), nullptr);
      if (std::isinf(d)) {
        i_ = start;
        return fail("number " + std::string(text) + " is out of range");
      }
    }
    out = Value(Number{d, std::string(text)});
    return true;
  }

  // A string literal starting at the quote; invalid UTF-8 bytes and lone
  // surrogate escapes become U+FFFD.
  bool readString(std::string& out) {
    ++i_;  // the opening quote
    for (;;) {
      size_t run = i_;
      while (i_ < s_.size()) {
        unsigned char u = static_cast<unsigned char>(s_[i_]);
        if (u == '"' || u == '\\' || u < 0x20 || u >= 0x80) break;
        ++i_;
      }
      out.append(s_.substr(run, i_ - run));
      if (i_ >= s_.size()) return failEnd();
      unsigned char u = static_cast<unsigned char>(s_[i_]);
      if (u == '"') {
        ++i_;
        return true;
      }
      if (u < 0x20) return fail("invalid character " + describe(s_[i_]) + " in string literal");
      if (u >= 0x80) {
        DecodedRune rune = DecodeRune(s_.substr(i_));
        if (rune.valid) {
          out.append(s_.substr(i_, rune.size));
        } else {
          out += "\xEF\xBF\xBD";
        }
        i_ += rune.size;
        continue;
      }
      // A backslash escape.
      ++i_;
      if (i_ >= s_.size()) return failEnd();
      char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          char32_t cp = 0;
          if (!readHex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            // A high surrogate pairs with a following low one; alone, it
            // stands for the replacement character.
            size_t save = i_;
            char32_t low = 0;
            if (i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
              i_ += 2;
              if (!readHex4(low)) return false;
              if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              } else {
                i_ = save;
                cp = 0xFFFD;
              }
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          appendUtf8(out, cp);
          break;
        }
        default:
          --i_;
          return fail("invalid character " + describe(e) + " in string escape code");
      }
    }
  }

  bool readHex4(char32_t& cp) {
    cp = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
      if (i_ >= s_.size()) return failEnd();
      char h = s_[i_];
      int v;
      if (h >= '0' && h <= '9') {
        v = h - '0';
      } else if (h >= 'a' && h <= 'f') {
        v = h - 'a' + 10;
      } else if (h >= 'A' && h <= 'F') {
        v = h - 'A' + 10;
      } else {
        return fail("invalid character " + describe(h) + " in \\u hexadecimal character escape");
      }
      cp = cp * 16 + static_cast<char32_t>(v);
    }
    return true;
  }

  static void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  std::string_view s_;
  size_t i_ = 0;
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

sdk::Result<Value> Parse(std::string_view bytes) { return Reader(bytes).Read(true); }

sdk::Result<Value> ParseFirst(std::string_view bytes) { return Reader(bytes).Read(false); }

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

bool AppendValue(std::string& out, const Value& value, bool indent, int level) {
  return encodeValue(out, value, indent, level);
}

sdk::Result<std::string> Encode(const Value& value, bool indent) {
  std::string out;
  if (!encodeValue(out, value, indent, 0)) return sdk::Fail("json: unsupported value: NaN or Inf");
  return out;
}

}  // namespace sdk::json
