/*
 * Builds the type-error texts of record decoding and the digits, line breaks and brackets of
 * encoding. typeErrorAt words an error without the record's name, and qualify adds that name by
 * searching for the same phrases, so the two wordings must change together. ArrayWriter closes its
 * text with the same list helper as record encoding, which keeps both layouts alike.
 */
#include "sdk/json/record.h"

#include <charconv>
#include <vector>

namespace sdk::json {

const sdk::ErrorKind kTypeError{"JSONTypeError"};

namespace detail {

std::string_view jsonKindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kNumber:
      return "number";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kArray:
      return "array";
    case Value::Kind::kObject:
      return "object";
  }
  return "";
}

// The chain runs from the innermost field outwards, so the names are gathered first and joined in
// reverse: big with parent In gives In.big.
std::string renderPath(const Path* path) {
  std::vector<std::string_view> names;
  for (const Path* p = path; p != nullptr; p = p->parent) names.push_back(p->name);
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += '.';
    out += *it;
  }
  return out;
}

sdk::Error typeErrorAt(std::string_view kind, const Path* path, std::string_view type) {
  std::string text = "cannot unmarshal ";
  text += kind;
  if (path == nullptr) {
    text += " into value";
  } else {
    text += " into field ";
    text += renderPath(path);
  }
  text += " of type ";
  text += type;
  return sdk::Error(std::move(text), &kTypeError);
}

// With record name In, "into field big of type int64" becomes "into field In.big of type int64";
// in the value form the name replaces everything after "of type". Text with neither phrase comes
// back unchanged.
std::string qualify(std::string_view text, std::string_view record_name) {
  std::string out(text);
  constexpr std::string_view kValue = " into value of type ";
  constexpr std::string_view kField = " into field ";
  if (auto pos = out.find(kValue); pos != std::string::npos) {
    out.replace(pos + kValue.size(), std::string::npos, record_name);
  } else if (auto at = out.find(kField); at != std::string::npos) {
    out.insert(at + kField.size(), std::string(record_name) + ".");
  }
  return out;
}

void appendInteger(std::string& out, int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void appendUnsigned(std::string& out, uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void newline(std::string& out, bool indent, int level) {
  if (!indent) return;
  out.push_back('\n');
  out.append(static_cast<size_t>(level) * 2, ' ');
}

void listElement(std::string& out, bool first, bool indent, int level) {
  out.push_back(first ? '[' : ',');
  newline(out, indent, level + 1);
}

// listElement writes the opening bracket with the first element, so an empty list needs both
// brackets here.
void listEnd(std::string& out, bool empty, bool indent, int level) {
  if (empty) {
    out += "[]";
    return;
  }
  newline(out, indent, level);
  out.push_back(']');
}

}  // namespace detail

std::string ArrayWriter::Finish() && {
  detail::listEnd(text_, count_ == 0, indent_, 0);
  return std::move(text_);
}
}  // namespace sdk::json
