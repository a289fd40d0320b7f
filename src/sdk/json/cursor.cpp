/*
 * Reads JSON text from s_ at position i_, either into a whole Value or step by step. Read builds a
 * tree through readDocument, while Open, ReadKey, Next and the typed readers let a caller walk
 * containers itself, and SkipValue passes over a value without keeping it. These paths share the
 * string reader, the depth limit and the error text. A failing step records its message in error_
 * and returns false, and callers pass that false straight up. In step-by-step use, depth_ counts
 * the containers opened and not yet closed.
 */
#include "sdk/json/cursor.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sdk/common/utf8.h"

namespace sdk::json::detail {

namespace {

// The value of a hexadecimal digit; -1 for any other byte.
int hexDigit(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

// The bytes a string literal holds as they stand: printable ASCII but the
// quote and the backslash.
constexpr auto kPlain = [] {
  // Bytes from 0x80 and control bytes stay false, so ReadString stops at them to decode or reject
  // them. 0x7f counts as plain.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// A container still being filled. For an object, key belongs to the member whose value is read
// next; for an array it stays empty.
struct Frame {
  Value container;
  std::string key;
};

}  // namespace

// One value; with `whole`, nothing but white space may follow it.
sdk::Result<Value> Cursor::Read(bool whole) {
  Value root;
  // The end is checked only after a successful read, so the error returned is the one that stopped
  // the reading.
  if (!readDocument(root) || (whole && !ExpectEnd())) return sdk::Fail(error_);
  return root;
}

std::string Cursor::Describe(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u == '\'') return "'\\''";
  if (u == '"') return "'\"'";
  // Control and non-ASCII bytes are shown as two hex digits, so a line feed prints as '\x0a'. A
  // multi-byte character is described by a single byte of it.
  if (u < 0x20 || u >= 0x7f) {
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("'\\x") + kHex[u >> 4] + kHex[u & 15] + "'";
  }
  return std::string("'") + c + "'";
}

// Records the first error, with the position of byte i_ (or the end).
bool Cursor::Fail(std::string what) {
  // Later failures must not replace the first message. The result is false in either case, so
  // callers can write return Fail(...).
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
  // Moves to the end first, so the reported position is the end of the text.
  i_ = s_.size();
  return Fail("unexpected end of JSON input");
}

void Cursor::skipSpace() {
  while (i_ < s_.size()) {
    char c = s_[i_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++i_;
  }
}

char Cursor::Peek() {
  skipSpace();
  // The zero byte marks the end of the text, but a zero byte inside the text looks the same.
  // Nothing except white space is consumed.
  return i_ < s_.size() ? s_[i_] : '\0';
}

bool Cursor::expect(char c, std::string_view context) {
  skipSpace();
  if (i_ >= s_.size()) return FailEnd();
  if (s_[i_] != c) {
    return Fail("invalid character " + Describe(s_[i_]) + " " + std::string(context));
  }
  ++i_;
  return true;
}

bool Cursor::readDocument(Value& root) {
  // Open containers are kept in this vector instead of in recursive calls, so deep nesting does
  // not use up the call stack. For {"a":[1]} it holds the object with key a, then the array; 1
  // goes into the array, the array into a, and the finished object becomes root.
  std::vector<Frame> stack;
  Value value;
  for (;;) {
    // A value starts here.
    skipSpace();
    if (i_ >= s_.size()) return FailEnd();
    char c = s_[i_];
    bool opened = false;
    if (c == '{' || c == '[') {
      // Containers open around this document (in record decoding) count too.
      if (depth_ + static_cast<int>(stack.size()) >= kMaxDepth) {
        return Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
      }
      ++i_;
      skipSpace();
      char close = c == '{' ? '}' : ']';
      // The closing byte is accepted without a value only here, directly after opening. After a
      // comma a value must follow, so "[1,]" fails at the bracket.
      if (i_ < s_.size() && s_[i_] == close) {
        ++i_;
        value = c == '{' ? Value(Object()) : Value(Array());
      } else {
        stack.push_back(Frame{c == '{' ? Value(Object()) : Value(Array()), {}});
        opened = true;
        // The first key is read at once, because the next pass of the outer loop expects to stand
        // at a value.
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
        // Moving leaves key in an unspecified state, which is harmless because ReadKey clears it
        // before the next member.
        top.container.AsObject().Set(std::move(top.key), std::move(value));
      }
      skipSpace();
      if (i_ >= s_.size()) return FailEnd();
      char next = s_[i_];
      bool array = top.container.IsArray();
      if (next == ',') {
        ++i_;
        if (!array && !ReadKey(top.key)) return false;
        // Leaves the inner loop to read the next element or member value.
        break;
      }
      if (next == (array ? ']' : '}')) {
        ++i_;
        // The container must be moved out before pop_back destroys its frame, and top is not valid
        // after that. The finished container is then placed in its parent by the next pass.
        value = std::move(top.container);
        stack.pop_back();
        continue;
      }
      return Fail("invalid character " + Describe(next) +
                  (array ? " after array element" : " after object key:value pair"));
    }
  }
}

// A member's key and the colon after it.
bool Cursor::ReadKey(std::string& key) {
  skipSpace();
  if (i_ >= s_.size()) return FailEnd();
  if (s_[i_] != '"') {
    return Fail("invalid character " + Describe(s_[i_]) +
                " looking for beginning of object key string");
  }
  // ReadString appends, so an earlier key has to be cleared first.
  key.clear();
  if (!ReadString(key)) return false;
  return expect(':', "after object key");
}

bool Cursor::readLiteral(std::string_view word) {
  // On a mismatch i_ stays at the wrong byte: "trux" reports 'x' where 'e' was expected. What
  // follows the word is not looked at, so the x of "nullx" is left for the next step to reject.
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
  // Callers have skipped white space and made sure that a byte is left.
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
  // Must be called at the first byte of the number, with white space already skipped and a byte
  // left to read.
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
    // A leading zero stands alone. In "[01]" the number ends after the 0, and the 1 is then
    // rejected as a character after an array element.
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
  // from_chars does not depend on the locale, but reports numbers too large and too small with the
  // same error code.
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large has no double.
    std::string copy(text);
    // strtod tells the two cases apart and needs a terminated string, hence the copy. 1e400 gives
    // infinity and fails, while 1e-400 gives zero and is accepted.
    d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) {
      // Points the error at the start of the number instead of behind it.
      i_ = start;
      return Fail("number " + std::string(text) + " is out of range");
    }
  }
  // The digits are kept as written next to the double, which may not hold them exactly.
  out = Number{d, std::string(text)};
  return true;
}

// A string literal starting at the quote; invalid UTF-8 bytes and lone
// surrogate escapes become U+FFFD.
bool Cursor::ReadString(std::string& out) {
  // Callers have already seen the quote here. The text is appended to out, so a reused string must
  // be cleared beforehand.
  ++i_;  // the opening quote
  for (;;) {
    // A run of plain ASCII text is taken as it stands.
    const char* run = s_.data() + i_;
    const char* end = s_.data() + s_.size();
    const char* stop = run;
    while (stop != end && kPlain[static_cast<unsigned char>(*stop)]) ++stop;
    out.append(run, static_cast<size_t>(stop - run));
    i_ = static_cast<size_t>(stop - s_.data());
    if (i_ >= s_.size()) return FailEnd();
    unsigned char u = static_cast<unsigned char>(s_[i_]);
    if (u == '"') {
      ++i_;
      return true;
    }
    if (u < 0x20) return Fail("invalid character " + Describe(s_[i_]) + " in string literal");
    if (u >= 0x80) {
      DecodedRune rune = DecodeRune(s_.substr(i_));
      if (rune.valid) {
        out.append(s_.substr(i_, rune.size));
      } else {
        out += "\xEF\xBF\xBD";
      }
      // Moves on by the size the decoder reports, for valid and invalid sequences alike.
      i_ += rune.size;
      continue;
    }
    // A backslash escape.
    ++i_;
    if (i_ >= s_.size()) return FailEnd();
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
              // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
              // 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              i_ = save;
              cp = 0xFFFD;
            }
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          // A low surrogate that gets here has no high one before it.
          cp = 0xFFFD;
        }
        appendUtf8(out, cp);
        break;
      }
      default:
        // Back to the escape letter, so that the error position names it.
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
    // Each digit shifts the earlier ones by four bits: 00e9 ends as 14 * 16 + 9 = 233.
    cp = cp * 16 + static_cast<char32_t>(v);
  }
  return true;
}

// Cuts the code point into groups of six bits behind a lead byte that tells the length. U+00E9
// becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. Surrogates do not reach this point, as
// ReadString has paired or replaced them.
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
  // Everything except a t is read as the word false, so an unrelated byte is reported as an error
  // in that literal. out changes only on success.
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
    // Stands for any other byte and for the end of the text as well, so this answer does not mean
    // that a valid number follows.
    default:
      return "number";
  }
}

bool Cursor::Open(char open, bool& empty) {
  if (!expect(open,
              open == '{' ? "looking for beginning of object" : "looking for beginning of array")) {
    return false;
  }
  // The level stays counted until Next meets the closing byte. The limit matches readDocument:
  // kMaxDepth levels pass, one more fails.
  if (++depth_ > kMaxDepth) {
    return Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  skipSpace();
  empty = i_ < s_.size() && s_[i_] == (open == '{' ? '}' : ']');
  // An empty container is closed right here and its level given back, so the caller must not call
  // Next for it.
  if (empty) {
    ++i_;
    --depth_;
  }
  return true;
}

// To be called after each element or member. When more is set, the caller goes on with a value, or
// with ReadKey in an object; a comma before the closing byte is therefore caught by that read, not
// here.
bool Cursor::Next(char close, bool& more) {
  skipSpace();
  if (i_ >= s_.size()) return FailEnd();
  if (s_[i_] == ',') {
    ++i_;
    more = true;
    return true;
  }
  if (s_[i_] == close) {
    ++i_;
    // Balances the increment in Open.
    --depth_;
    more = false;
    return true;
  }
  return Fail("invalid character " + Describe(s_[i_]) +
              (close == ']' ? " after array element" : " after object key:value pair"));
}

// Skipping checks the text as reading does, with the same errors, and keeps
// nothing: strings and keys go through the one string reader into a
// scratch string, and only the closing bytes of the open containers are
// remembered.
bool Cursor::SkipValue() {
  // One closing byte for each open container, innermost last: after {"a":[ it holds "}]". It takes
  // the place of the frames in readDocument and counts towards the depth limit in the same way.
  std::string closes;
  std::string scratch;
  for (;;) {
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
        // ReadKey clears scratch itself; for string values it is cleared by hand below.
        if (close == '}' && !ReadKey(scratch)) return false;
        continue;
      }
    } else if (c == '"') {
      scratch.clear();
      if (!ReadString(scratch)) return false;
    } else {
      // Numbers are converted as well, so one that is out of range fails here too.
      Value scalar;
      if (!readScalar(scalar)) return false;
    }
    // A value ended: close what ends after it.
    for (;;) {
      // Nothing is open any more, so the skipped value is complete. i_ stands directly behind it,
      // with following white space unread.
      if (closes.empty()) return true;
      skipSpace();
      if (i_ >= s_.size()) return FailEnd();
      char next = s_[i_];
      if (next == ',') {
        ++i_;
        if (closes.back() == '}' && !ReadKey(scratch)) return false;
        break;
      }
      if (next == closes.back()) {
        ++i_;
        closes.pop_back();
        // The closed container was itself a value of its parent, so the same check runs again one
        // level up.
        continue;
      }
      return Fail("invalid character " + Describe(next) +
                  (closes.back() == ']' ? " after array element" : " after object key:value pair"));
    }
  }
}

}  // namespace sdk::json::detail
