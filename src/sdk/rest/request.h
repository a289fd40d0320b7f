// The REST request builder: collects method, URL, headers, query
// parameters, form fields, files or a body value, and builds the HTTP
// request from them (URL query merge, form, multipart or custom body).
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "sdk/common/error.h"
#include "sdk/http/exchange.h"
#include "sdk/http/url.h"
#include "sdk/json/record.h"
#include "sdk/json/value.h"

namespace sdk::rest {

// Header values under canonical names (see http::CanonicalHeaderKey), the
// values of a name in order of addition.
class HeaderMap {
 public:
  void Add(std::string_view name, std::string value);
  void Set(std::string_view name, std::string value);
  // The first value of the name, or "" when there is none.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<std::string>* Values(std::string_view name) const;
  const std::map<std::string, std::vector<std::string>>& All() const { return values_; }

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

// One file of a multipart body.
struct File {
  std::string Name;                       // file name sent in Content-Disposition
  std::shared_ptr<std::istream> Content;  // read once; a file stream is closed after building
  std::string Type;                       // empty: "application/octet-stream"
};

// A body given as raw bytes, sent as they are.
struct Bytes {
  std::vector<std::uint8_t> data;
};

// A record already encoded as compact JSON.
struct EncodedJSON {
  std::string text;
};

class Client;

class Request {
 public:
  // A request with no method (sent as GET unless Method sets one).
  explicit Request(std::string url);

  Request& Method(std::string method);
  // Adds a value under the canonical form of the name.
  Request& Add(std::string_view name, std::string value);
  // Replaces every value of the canonical name by this one.
  Request& Set(std::string_view name, std::string value);
  Request& Query(const std::string& key, std::string value);
  Request& Field(const std::string& key, std::string value);
  Request& File(const std::string& field, rest::File file);
  // The body for a request without form fields and files, replacing an
  // earlier one: a string or bytes are sent as they are, a stream's content
  // as it is (read once), a JSON value as compact JSON (object keys in
  // ascending order, numbers with the digits they were read with), a record
  // as compact JSON in field order.
  Request& Body(std::string text);
  Request& Body(const char* text);
  Request& Body(rest::Bytes bytes);
  Request& Body(std::shared_ptr<std::istream> stream);
  Request& Body(json::Value value);
  template <class R>
  requires(json::Decodable<R> && !std::same_as<R, json::Value> && !std::same_as<R, std::string> &&
           !std::is_arithmetic_v<R>) Request& Body(const R& record) {
    body_ = EncodedJSON{json::EncodeRecord(record, /*indent=*/false)};
    return *this;
  }

  // Builds the HTTP request. Fails on a URL that cannot be parsed, a body value that cannot be
  // encoded ("Invalid JSON request: ..."), an invalid method, or a file that cannot be read.
  Result<http::Request> Build();

  const HeaderMap& Header() const { return header_; }

 private:
  friend class Client;
  Result<http::Request> build(const HeaderMap* defaults);
  Result<std::string> buildURL() const;
  Result<std::string> buildBody(HeaderMap& header);
  Result<std::string> buildFormMultipart(HeaderMap& header);
  Result<std::string> buildCustomBody();

  using BodyValue = std::variant<std::monostate, std::string, rest::Bytes,
                                 std::shared_ptr<std::istream>, json::Value, EncodedJSON>;

  std::string method_;
  std::string raw_url_;
  HeaderMap header_;
  http::Values query_params_;
  http::Values form_params_;
  std::map<std::string, std::vector<rest::File>> files_;
  BodyValue body_;
};

Request GetRequest(std::string url);
Request PostRequest(std::string url);
Request DeleteRequest(std::string url);
Request NewRequest(std::string url);

// Escapes a backslash as two and a double quote as backslash-quote, in one
// pass (names and file names inside Content-Disposition).
std::string EscapeQuotes(std::string_view text);

}  // namespace sdk::rest
