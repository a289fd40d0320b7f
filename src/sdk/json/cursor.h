// The JSON reader's cursor over the bytes of one document: the tokens and
// values the tree reader (Parse) and the record decoder (DecodeRecord) share,
// with errors that say what was wrong and where (line and column).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "sdk/common/error.h"
#include "sdk/json/value.h"

namespace sdk::json::detail {

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}

  // One whole value as a tree; with `whole`, nothing but white space may
  // follow it.
  sdk::Result<Value> Read(bool whole);

  // The next byte after white space, or '\0' at the end.
  char Peek() {
    skipSpace();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  // Fails unless only white space is left.
  bool ExpectEnd();
  // One value of any kind as a tree, at the cursor.
  bool ReadValue(Value& out);
  // One value of any kind, checked and skipped.
  bool SkipValue();
  // The literals; each fails unless the text there is exactly that literal.
  bool ReadNull();
  bool ReadBool(bool& out);
  bool ReadNumber(Number& out);
  // A string literal at the cursor (which must be at its quote), appended to
  // `out`.
  bool ReadString(std::string& out) { return scanString(&out, nullptr); }
  // The same, checked as reading checks it and skipped.
  bool SkipString();
  // The same as a view: into the document when the literal holds nothing to
  // decode (no escape, only ASCII), else into `scratch`, which holds the
  // decoded text. The view lives as long as both.
  bool ReadStringView(std::string& scratch, std::string_view& out);

  // Containers: Open consumes "{" or "[" and tells whether the container is
  // empty (its closing byte consumed too); Next consumes "," (true: another
  // member or element follows) or the closing byte (false). Members start
  // with ReadKey (the key and its colon).
  bool Open(char open, bool& empty);
  bool Next(char close, bool& more) {
    // Compact text, the common case, is decided here; the rest out of line.
    if (i_ < s_.size() && s_[i_] == ',') {
      ++i_;
      more = true;
      return true;
    }
    return nextSlow(close, more);
  }
  bool ReadKey(std::string& key);
  // The same as a view (see ReadStringView).
  bool ReadKeyView(std::string& scratch, std::string_view& key);
  // Whether the next member's key is written exactly as `quoted`, a key
  // between its quotes that holds nothing to decode (printable ASCII, no
  // quote or backslash): if so, it is read with the colon after it
  // (kFailed, with the error ReadKey gives, when the colon is missing); if
  // not (kNo), the cursor stays before it. The members of a list's objects
  // mostly come with the keys of the object before, which are then read
  // with one comparison each.
  enum class KeyMatch { kNo, kYes, kFailed };
  KeyMatch MatchKey(std::string_view quoted) {
    skipSpace();
    if (quoted.size() > s_.size() - i_ ||
        !sameBytes(s_.data() + i_, quoted.data(), quoted.size())) {
      return KeyMatch::kNo;
    }
    i_ += quoted.size();
    return expect(':', "after object key") ? KeyMatch::kYes : KeyMatch::kFailed;
  }

  // Records the first error at the cursor's position; always false.
  bool Fail(std::string what);
  bool FailEnd();
  const std::string& Error() const { return error_; }
  // What the next value is, for type errors: "string", "number", "object",
  // "array", "bool", "null".
  std::string_view NextKind();
  // How a byte is shown in errors: 'x', '\x00'.
  static std::string Describe(char c);

 private:
  // White space is rare between tokens of a server's answer: the first
  // byte is checked here, a run of it out of line.
  void skipSpace() {
    if (i_ < s_.size() && isSpace(s_[i_])) skipSpaceSlow();
  }
  void skipSpaceSlow();
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  bool nextSlow(char close, bool& more);
  bool expect(char c, std::string_view context) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return expectSlow(c, context);
  }
  bool expectSlow(char c, std::string_view context);
  // The string literal at the cursor, checked as reading does: decoded into
  // `out` when given; `plain`, when given, tells whether it held nothing to
  // decode.
  bool scanString(std::string* out, bool* plain);
  bool keyStart();
  bool readLiteral(std::string_view word);
  bool readDocument(Value& root);
  bool readScalar(Value& out);
  bool readHex4(char32_t& cp);
  static void appendUtf8(std::string& out, char32_t cp);
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  // Whether n bytes at a and b are the same; keys are short, so they are
  // compared a few bytes at a time (the last load overlapping the ones
  // before), with no call.
  static bool sameBytes(const char* a, const char* b, size_t n) {
    auto load8 = [](const char* p) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    };
    auto load4 = [](const char* p) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    };
    if (n >= 8) {
      for (size_t k = 0; k + 8 < n; k += 8) {
        if (load8(a + k) != load8(b + k)) return false;
      }
      return load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (size_t k = 0; k < n; ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 0;  // containers open in record decoding
  std::string error_;
};

}  // namespace sdk::json::detail
