// Errors travel as values: an operation that can fail returns
// std::expected<T, sdk::Error>. An Error carries the text the user sees, a kind
// for the few places that tell kinds apart, and an optional detail record.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace sdk {

// Identifies a kind of error. Each kind is one object with static storage;
// errors of a kind point at it, so kinds compare by identity, never by text.
struct ErrorKind {
  const char* name;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string text, const ErrorKind* kind = nullptr)
      : text_(std::move(text)), kind_(kind) {}
  // An error of `kind` carrying a detail record (for example a status code).
  template <class Detail>
  Error(std::string text, const ErrorKind* kind, Detail detail)
      : text_(std::move(text)),
        kind_(kind),
        detail_(std::make_shared<std::any>(std::move(detail))) {}

  const std::string& Text() const { return text_; }
  // The same error (kind and detail) told with another text.
  Error WithText(std::string text) const {
    Error told = *this;
    told.text_ = std::move(text);
    return told;
  }
  const ErrorKind* Kind() const { return kind_; }
  bool Is(const ErrorKind& kind) const { return kind_ == &kind; }

  // The detail record when it is of type Detail, else nullptr.
  template <class Detail>
  const Detail* As() const {
    return detail_ ? std::any_cast<Detail>(detail_.get()) : nullptr;
  }

 private:
  std::string text_;
  const ErrorKind* kind_ = nullptr;
  std::shared_ptr<const std::any> detail_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}

}  // namespace sdk
