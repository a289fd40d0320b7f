#include "sdk/json/cursor.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk/common/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sdk::json::detail {

namespace {

// Where the run of plain string text from `i` ends: at the first quote,
// backslash, control byte or byte of a multi-byte sequence, or at the end.
// Sixteen bytes at a time where the machine has SSE2, eight elsewhere.
size_t plainRunEnd(std::string_view s, size_t i) {
  const char* p = s.data();
  const size_t n = s.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed comparison: bytes below 0x20 and bytes from 0x80 (negative).
    __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmplt_epi8(v, space));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
#else
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  auto zeroByte = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    uint64_t special = (w & kHigh) | zeroByte(w ^ (kOnes * '"')) | zeroByte(w ^ (kOnes * '\\')) |
                       ((w - kOnes * 0x20) & ~w & kHigh);
    if (special != 0) break;
    i += 8;
  }
#endif
  while (i < n) {
    unsigned char u = static_cast<unsigned char>(p[i]);
    if (u == '"' || u == '\\' || u < 0x20 || u >= 0x80) break;
    ++i;
  }
  return i;
}

struct Frame {
  Value container;
  std::string key;
};

}  // namespace

// One value; with `whole`, nothing but white space may follow it.
sdk::Result<Value> Cursor::Read(bool whole) {
  Value root;
  if (!readDocument(root)) return sdk::Fail(error_);
  if (whole) {
    skipSpace();
    if (i_ < s_.size()) {
      Fail("invalid character " + Describe(s_[i_]) + " after top-level value");
      return sdk::Fail(error_);
    }
  }
  return root;
}

std::string Cursor::Describe(char c) {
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
bool Cursor::Fail(std::string what) {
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
  error_ =
      std::move(what) + " at line " + std::to_string(line) + ", column " + std::to_string(column);
  return false;
}
bool Cursor::FailEnd() {
  i_ = s_.size();
  return Fail("unexpected end of JSON input");
}

void Cursor::skipSpaceSlow() {
  while (i_ < s_.size()) {
    char c = s_[i_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++i_;
  }
}

bool Cursor::expectSlow(char c, std::string_view context) {
  skipSpace();
  if (i_ >= s_.size()) return FailEnd();
  if (s_[i_] != c) {
    return Fail("invalid character " + Describe(s_[i_]) + " " + std::string(context));
  }
  ++i_;
  return true;
}

bool Cursor::readDocument(Value& root) {
  std::vector<Frame> stack;
  Value value;
  for (;;) {
    // A value starts here.
    skipSpace();
    if (i_ >= s_.size()) return FailEnd();
    char c = s_[i_];
    bool opened = false;
    if (c == '{' || c == '[') {
      if (stack.size() >= static_cast<size_t>(kMaxDepth)) {
        return Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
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
        if (c == '{' && !ReadKey(stack.back().key)) return false;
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
      if (i_ >= s_.size()) return FailEnd();
      char next = s_[i_];
      bool array = top.container.IsArray();
      if (next == ',') {
        ++i_;
        if (!array && !ReadKey(top.key)) return false;
        break;
      }
      if (next == (array ? ']' : '}')) {
        ++i_;
        value = std::move(top.container);
        stack.pop_back();
        continue;
      }
      return Fail("invalid character " + Describe(next) +
                  (array ? " after array element" : " after object key:value pair"));
    }
  }
}

// Up to a member's key: its opening quote must come next.
bool Cursor::keyStart() {
  skipSpace();
  if (i_ >= s_.size()) return FailEnd();
  if (s_[i_] != '"') {
    return Fail("invalid character " + Describe(s_[i_]) +
                " looking for beginning of object key string");
  }
  return true;
}

// A member's key and the colon after it.
bool Cursor::ReadKey(std::string& key) {
  if (!keyStart()) return false;
  key.clear();
  if (!ReadString(key)) return false;
  return expect(':', "after object key");
}

bool Cursor::ReadKeyView(std::string& scratch, std::string_view& key) {
  if (!keyStart()) return false;
  if (!ReadStringView(scratch, key)) return false;
  return expect(':', "after object key");
}

bool Cursor::ReadStringView(std::string& scratch, std::string_view& out) {
  size_t start = i_ + 1;
  bool plain = false;
  if (!scanString(nullptr, &plain)) return false;
  if (plain) {
    out = s_.substr(start, i_ - 1 - start);
    return true;
  }
  // Read again, decoding this time.
  i_ = start - 1;
  scratch.clear();
  if (!scanString(&scratch, nullptr)) return false;
  out = scratch;
  return true;
}

bool Cursor::readLiteral(std::string_view word) {
  // The literal whole, in one comparison; a fault is found byte by byte.
  if (word.size() <= s_.size() - i_ && sameBytes(s_.data() + i_, word.data(), word.size())) {
    i_ += word.size();
    return true;
  }
  for (size_t k = 0; k < word.size(); ++k, ++i_) {
    if (i_ >= s_.size()) return FailEnd();
    if (s_[i_] != word[k]) {
      return Fail("invalid character " + Describe(s_[i_]) + " in literal " + std::string(word) +
                  " (expecting '" + word[k] + "')");
    }
  }
  return true;
}

bool Cursor::readScalar(Value& out) {
  char c = s_[i_];
  switch (c) {
    case '"': {
      std::string text;
      if (!ReadString(text)) return false;
      out = Value(std::move(text));
      return true;
    }
    case 't':
    case 'f': {
      bool b = false;
      if (!ReadBool(b)) return false;
      out = Value(b);
      return true;
    }
    case 'n':
      if (!ReadNull()) return false;
      out = Value();
      return true;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!ReadNumber(n)) return false;
        out = Value(std::move(n));
        return true;
      }
      return Fail("invalid character " + Describe(c) + " looking for beginning of value");
  }
}

bool Cursor::ReadNumber(Number& out) {
  size_t start = i_;
  auto digits = [&]() {
    size_t from = i_;
    while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    return i_ > from;
  };
  auto badAt = [&](std::string_view context) {
    if (i_ >= s_.size()) return FailEnd();
    return Fail("invalid character " + Describe(s_[i_]) + " " + std::string(context));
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
      return Fail("number " + std::string(text) + " is out of range");
    }
  }
  out = Number{d, std::string(text)};
  return true;
}

namespace {

// The value of a hexadecimal digit; -1 for any other byte.
int hexDigit(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

// How far the escape whose letter is at `p` (`left` bytes from there)
// reaches past its backslash: 1 for a one-letter escape ("\n"), 5 for "\u"
// and four hexadecimal digits, 0 for anything to check the long way.
size_t escapeLength(const char* p, size_t left) {
  switch (left == 0 ? '\0' : p[0]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return 1;
    case 'u':
      if (left < 5) return 0;
      for (size_t k = 1; k <= 4; ++k) {
        if (hexDigit(p[k]) < 0) return 0;
      }
      return 5;
    default:
      return 0;
  }
}

}  // namespace

// Skipping needs no decoding: bytes past ASCII always read (a sequence that
// is not UTF-8 is replaced, never refused), so only quotes, backslashes and
// control bytes stop the scan, and well-formed escapes are passed over where
// they are met. Anything else (a control byte, a bad escape, the end of the
// text) is left to scanString from the literal's start, for its error.
bool Cursor::SkipString() {
  const size_t start = i_;
  const char* p = s_.data();
  const size_t n = s_.size();
  size_t i = start + 1;
  auto longWay = [&] {
    i_ = start;
    return scanString(nullptr, nullptr);
  };
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below = _mm_set1_epi8(0x1F);
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Unsigned: a byte is a control byte when the smaller of it and 0x1F is
    // itself.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below), v);
    unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control)));
    if (stops == 0) {
      i += 16;
      continue;
    }
    i += static_cast<size_t>(__builtin_ctz(stops));
    if (p[i] == '"') {
      i_ = i + 1;
      return true;
    }
    if (p[i] != '\\') return longWay();
    size_t length = escapeLength(p + i + 1, n - i - 1);
    if (length == 0) return longWay();
    i += 1 + length;
  }
#endif
  while (i < n) {
    char c = p[i];
    if (c == '"') {
      i_ = i + 1;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20) return longWay();
    if (c == '\\') {
      size_t length = escapeLength(p + i + 1, n - i - 1);
      if (length == 0) return longWay();
      i += 1 + length;
    } else {
      ++i;
    }
  }
  return longWay();
}

// A string literal starting at the quote; invalid UTF-8 bytes and lone
// surrogate escapes become U+FFFD. Without `out`, the text is only checked.
bool Cursor::scanString(std::string* out, bool* plain) {
  ++i_;  // the opening quote
  if (plain != nullptr) *plain = true;
  for (;;) {
    size_t run = i_;
    i_ = plainRunEnd(s_, i_);
    if (out != nullptr) out->append(s_.substr(run, i_ - run));
    if (i_ >= s_.size()) return FailEnd();
    unsigned char u = static_cast<unsigned char>(s_[i_]);
    if (u == '"') {
      ++i_;
      return true;
    }
    if (u < 0x20) return Fail("invalid character " + Describe(s_[i_]) + " in string literal");
    if (u >= 0x80) {
      DecodedRune rune = DecodeRune(s_.substr(i_));
      if (!rune.valid && plain != nullptr) *plain = false;
      if (out != nullptr) {
        if (rune.valid) {
          out->append(s_.substr(i_, rune.size));
        } else {
          *out += "\xEF\xBF\xBD";
        }
      }
      i_ += rune.size;
      continue;
    }
    // A backslash escape.
    if (plain != nullptr) *plain = false;
    ++i_;
    if (i_ >= s_.size()) return FailEnd();
    char e = s_[i_++];
    // A skip checks the escape and keeps nothing.
    auto put = [out](char c) {
      if (out != nullptr) out->push_back(c);
    };
    switch (e) {
      case '"':
      case '\\':
      case '/':
        put(e);
        break;
      case 'b':
        put('\b');
        break;
      case 'f':
        put('\f');
        break;
      case 'n':
        put('\n');
        break;
      case 'r':
        put('\r');
        break;
      case 't':
        put('\t');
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
        if (out != nullptr) appendUtf8(*out, cp);
        break;
      }
      default:
        --i_;
        return Fail("invalid character " + Describe(e) + " in string escape code");
    }
  }
}

bool Cursor::readHex4(char32_t& cp) {
  cp = 0;
  for (int k = 0; k < 4; ++k, ++i_) {
    if (i_ >= s_.size()) return FailEnd();
    char h = s_[i_];
    const int v = hexDigit(h);
    if (v < 0) {
      return Fail("invalid character " + Describe(h) + " in \\u hexadecimal character escape");
    }
    cp = cp * 16 + static_cast<char32_t>(v);
  }
  return true;
}

void Cursor::appendUtf8(std::string& out, char32_t cp) {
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

bool Cursor::ExpectEnd() {
  skipSpace();
  if (i_ < s_.size())
    return Fail("invalid character " + Describe(s_[i_]) + " after top-level value");
  return true;
}

bool Cursor::ReadValue(Value& out) { return readDocument(out); }

bool Cursor::ReadNull() {
  skipSpace();
  return readLiteral("null");
}

bool Cursor::ReadBool(bool& out) {
  skipSpace();
  if (i_ < s_.size() && s_[i_] == 't') {
    if (!readLiteral("true")) return false;
    out = true;
    return true;
  }
  if (!readLiteral("false")) return false;
  out = false;
  return true;
}

std::string_view Cursor::NextKind() {
  switch (Peek()) {
    case '"':
      return "string";
    case '{':
      return "object";
    case '[':
      return "array";
    case 't':
    case 'f':
      return "bool";
    case 'n':
      return "null";
    default:
      return "number";
  }
}

bool Cursor::Open(char open, bool& empty) {
  if (!expect(open,
              open == '{' ? "looking for beginning of object" : "looking for beginning of array")) {
    return false;
  }
  if (++depth_ > kMaxDepth) {
    return Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  skipSpace();
  empty = i_ < s_.size() && s_[i_] == (open == '{' ? '}' : ']');
  if (empty) {
    ++i_;
    --depth_;
  }
  return true;
}

bool Cursor::nextSlow(char close, bool& more) {
  skipSpace();
  if (i_ >= s_.size()) return FailEnd();
  if (s_[i_] == ',') {
    ++i_;
    more = true;
    return true;
  }
  if (s_[i_] == close) {
    ++i_;
    --depth_;
    more = false;
    return true;
  }
  return Fail("invalid character " + Describe(s_[i_]) +
              (close == ']' ? " after array element" : " after object key:value pair"));
}

// Skipping checks the text as reading does, without keeping anything.
bool Cursor::SkipValue() {
  // The closing bytes of the containers open inside the value; a string
  // keeps the usual shallow nesting without allocating.
  std::string closes;
  auto skipKey = [&] { return keyStart() && SkipString() && expect(':', "after object key"); };
  for (;;) {
    // The end of the text, not a NUL byte in it, is the end.
    skipSpace();
    if (i_ >= s_.size()) return FailEnd();
    char c = s_[i_];
    if (c == '{' || c == '[') {
      if (depth_ + static_cast<int>(closes.size()) >= kMaxDepth) {
        return Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
      }
      ++i_;
      char close = c == '{' ? '}' : ']';
      skipSpace();
      if (i_ < s_.size() && s_[i_] == close) {
        ++i_;
      } else {
        closes.push_back(close);
        if (close == '}' && !skipKey()) return false;
        continue;
      }
    } else if (c == '"') {
      if (!SkipString()) return false;
    } else if (c == 't' || c == 'f') {
      bool b;
      if (!ReadBool(b)) return false;
    } else if (c == 'n') {
      if (!ReadNull()) return false;
    } else if (c == '-' || isDigit(c)) {
      Number n;
      if (!ReadNumber(n)) return false;
    } else {
      return Fail("invalid character " + Describe(c) + " looking for beginning of value");
    }
    // A value ended: close what ends after it.
    for (;;) {
      if (closes.empty()) return true;
      skipSpace();
      if (i_ >= s_.size()) return FailEnd();
      char next = s_[i_];
      if (next == ',') {
        ++i_;
        if (closes.back() == '}' && !skipKey()) return false;
        break;
      }
      if (next == closes.back()) {
        ++i_;
        closes.pop_back();
        continue;
      }
      return Fail("invalid character " + Describe(next) +
                  (closes.back() == ']' ? " after array element" : " after object key:value pair"));
    }
  }
}

}  // namespace sdk::json::detail
