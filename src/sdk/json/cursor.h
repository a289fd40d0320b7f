// The JSON reader's cursor over the bytes of one document: the tokens and
// values the tree reader (Parse) and the record decoder (DecodeRecord) share,
// with errors that say what was wrong and where (line and column).
#pragma once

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
  char Peek();
  // Fails unless only white space is left.
  bool ExpectEnd();
  // One value of any kind as a tree, at the cursor.
  bool ReadValue(Value& out) { return readDocument(out); }
  // One value of any kind, checked as reading checks it and dropped.
  bool SkipValue();
  // The literals; each fails unless the text there is exactly that literal.
  bool ReadNull();
  bool ReadBool(bool& out);
  bool ReadNumber(Number& out);
  // A string literal at the cursor (which must be at its quote), appended to
  // `out`.
  bool ReadString(std::string& out);

  // Containers: Open consumes "{" or "[" and tells whether the container is
  // empty (its closing byte consumed too); Next consumes "," (true: another
  // member or element follows) or the closing byte (false). Members start
  // with ReadKey (the key and its colon).
  bool Open(char open, bool& empty);
  bool Next(char close, bool& more);
  bool ReadKey(std::string& key);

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
  void skipSpace();
  bool expect(char c, std::string_view context);
  bool readLiteral(std::string_view word);
  bool readDocument(Value& root);
  bool readScalar(Value& out);
  bool readHex4(char32_t& cp);
  static void appendUtf8(std::string& out, char32_t cp);
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 0;  // containers open in record decoding
  std::string error_;
};

}  // namespace sdk::json::detail
