/*
 * Collects request settings in a Request through chained setters and turns them into an
 * http::Request when built. The setters only store; nothing is checked before building, which
 * validates the method, then forms the URL, then the body, and flattens the headers last. Body
 * building works on a copy of the headers, because form and multipart bodies must set their own
 * Content-Type while the stored headers stay as the caller left them. Files take precedence over
 * form fields alone, and both over a custom body.
 */
#include "sdk/rest/request.h"

#include <fstream>
#include <iterator>
#include <random>

#include "sdk/json/quote.h"

namespace sdk::rest {
namespace {

// Accepts letters, digits and the listed punctuation, so a space or control byte is refused. The
// parameter is unsigned because std::isalnum is undefined for negative values, which a plain char
// above 0x7f could give.
bool isMethodByte(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Draws 30 random bytes and writes each as two hex digits, giving 60 characters; a byte of 0xa7
// becomes "a7". The mask keeps both table indices within 0 to 15.
std::string randomBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string out;
  for (int i = 0; i < 30; ++i) {
    unsigned byte = device() & 0xff;
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

// std::ifstream and std::fstream are unrelated by inheritance, so each needs its own cast. Other
// streams, such as string streams, are left alone.
void closeIfFile(std::istream& stream) {
  if (auto* file = dynamic_cast<std::ifstream*>(&stream)) {
    file->close();
  } else if (auto* both = dynamic_cast<std::fstream*>(&stream)) {
    both->close();
  }
}

// Reads the rest of the stream; false when the stream reports an error.
bool readAll(std::istream& stream, std::string& out) {
  out.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return !stream.bad();
}

}  // namespace

void HeaderMap::Add(std::string_view name, std::string value) {
  values_[http::CanonicalHeaderKey(name)].push_back(std::move(value));
}

void HeaderMap::Set(std::string_view name, std::string value) {
  values_[http::CanonicalHeaderKey(name)] = {std::move(value)};
}

std::string HeaderMap::Get(std::string_view name) const {
  const auto* list = Values(name);
  return list && !list->empty() ? list->front() : std::string();
}

// A header set to an empty string still counts as present, so it keeps a default from being filled
// in.
bool HeaderMap::Has(std::string_view name) const {
  const auto* list = Values(name);
  return list && !list->empty();
}

// Returns null for an unknown name. The pointer leads into the map, so a later Add or Set of the
// same name changes what it shows.
const std::vector<std::string>* HeaderMap::Values(std::string_view name) const {
  auto it = values_.find(http::CanonicalHeaderKey(name));
  return it == values_.end() ? nullptr : &it->second;
}

Request::Request(std::string url) : raw_url_(std::move(url)) {}

Request& Request::Method(std::string method) {
  method_ = std::move(method);
  return *this;
}
Request& Request::Add(std::string_view name, std::string value) {
  header_.Add(name, std::move(value));
  return *this;
}
Request& Request::Set(std::string_view name, std::string value) {
  header_.Set(name, std::move(value));
  return *this;
}
Request& Request::Query(const std::string& key, std::string value) {
  query_params_[key].push_back(std::move(value));
  return *this;
}
Request& Request::Field(const std::string& key, std::string value) {
  form_params_[key].push_back(std::move(value));
  return *this;
}
Request& Request::File(const std::string& field, rest::File file) {
  files_[field].push_back(std::move(file));
  return *this;
}
Request& Request::Body(std::string text) {
  body_ = std::move(text);
  return *this;
}
// The text must not be null, since a std::string is constructed from it directly.
Request& Request::Body(const char* text) { return Body(std::string(text)); }
Request& Request::Body(rest::Bytes bytes) {
  body_ = std::move(bytes);
  return *this;
}
Request& Request::Body(std::shared_ptr<std::istream> stream) {
  body_ = std::move(stream);
  return *this;
}
Request& Request::Body(json::Value value) {
  body_ = std::move(value);
  return *this;
}

Result<http::Request> Request::Build() { return build(nullptr); }

// Shared by plain builds and those with defaults. With a null pointer no header is filled in; with
// a map, even an empty one, Accept and Content-Type fall back to JSON.
Result<http::Request> Request::build(const HeaderMap* defaults) {
  // An empty method passes this loop and becomes GET below.
  for (unsigned char c : method_) {
    if (!isMethodByte(c)) return Fail("net/http: invalid method \"" + method_ + "\"");
  }
  auto url = buildURL();
  if (!url) return Fail(url.error());
  HeaderMap header = header_;
  auto body = buildBody(header);
  if (!body) return Fail(body.error());
  // Defaults come after the body so that a Content-Type set by a form or multipart body, boundary
  // included, wins over the default one.
  if (defaults != nullptr) {
    for (const auto& [name, values] : defaults->All()) {
      // Checked once per name, before its values are added: a default with two values keeps both,
      // while a name the request already has takes none.
      if (header.Has(name)) continue;
      for (const auto& value : values) header.Add(name, value);
    }
    if (!header.Has("Accept")) header.Set("Accept", "application/json");
    if (!header.Has("Content-Type")) header.Set("Content-Type", "application/json");
  }
  http::Request out;
  out.method = method_.empty() ? "GET" : method_;
  out.url = std::move(*url);
  out.body = std::move(*body);
  for (const auto& [name, values] : header.All()) {
    for (const auto& value : values) out.headers.push_back({name, value});
  }
  return out;
}

Result<std::string> Request::buildURL() const {
  // An empty URL stays empty even when query parameters were added.
  if (raw_url_.empty()) return std::string();
  auto url = http::ParseUrl(raw_url_);
  if (!url) return Fail(url.error());
  // Without parameters to add, as given (but for a path escaped where it
  // must be, see ParseUrl).
  if (query_params_.empty()) return url->String();
  http::Values query = http::ParseQuery(url->raw_query);
  for (const auto& [key, values] : query_params_) {
    // Added values follow those already in the URL: "b=2&a=1" plus a=3 gives a the values 1 and 3.
    // Encoding then orders by key, so the result is "a=1&a=3&b=2".
    auto& merged = query[key];
    merged.insert(merged.end(), values.begin(), values.end());
  }
  url->raw_query = http::EncodeValues(query);
  // The URL may have come without a query, so the flag is set along with the text.
  url->has_query = true;
  return url->String();
}

Result<std::string> Request::buildBody(HeaderMap& header) {
  if (!files_.empty()) return buildFormMultipart(header);
  if (form_params_.empty()) return buildCustomBody();
  // Replaces a Content-Type chosen by the caller, as the body is now form-encoded whatever was
  // asked for.
  header.Set("Content-Type", "application/x-www-form-urlencoded");
  return http::EncodeValues(form_params_);
}

// Gathers all parts in memory first, files before form fields, because the boundary can only be
// chosen once every content is known.
Result<std::string> Request::buildFormMultipart(HeaderMap& header) {
  struct Part {
    std::string headers;
    std::string content;
  };
  std::vector<Part> parts;
  // Every file reached is closed when building ends, whatever the outcome;
  // files after a failing one are left untouched.
  std::vector<std::istream*> reached;
  // The raw pointers stay valid because files_ still shares ownership of the streams.
  auto close_reached = [&] {
    for (auto* stream : reached) closeIfFile(*stream);
  };
  for (const auto& [field, files] : files_) {
    for (const auto& file : files) {
      Part part;
      part.headers = "Content-Disposition: form-data; name=\"" + EscapeQuotes(field) +
                     "\"; filename=\"" + EscapeQuotes(file.Name) + "\"\r\nContent-Type: " +
                     (file.Type.empty() ? std::string("application/octet-stream") : file.Type) +
                     "\r\n\r\n";
      // A file without a stream still gets its part, with empty content.
      if (file.Content) {
        // Noted before reading, so that the error path closes this stream too.
        reached.push_back(file.Content.get());
        if (!readAll(*file.Content, part.content)) {
          close_reached();
          return Fail("read " + file.Name + ": input/output error");
        }
      }
      parts.push_back(std::move(part));
    }
  }
  close_reached();
  for (const auto& [key, values] : form_params_) {
    for (const auto& value : values) {
      parts.push_back(
          {"Content-Disposition: form-data; name=\"" + EscapeQuotes(key) + "\"\r\n\r\n", value});
    }
  }
  std::string boundary;
  bool clashes = true;
  // A boundary occurring inside a content would end that part early, so a new one is drawn until
  // none contains it.
  while (clashes) {
    boundary = randomBoundary();
    clashes = false;
    for (const auto& part : parts) {
      if (part.content.find(boundary) != std::string::npos) clashes = true;
    }
  }
  std::string body;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The line break before a delimiter belongs to the delimiter, not to the content, so contents
    // keep their exact bytes. The first delimiter has none before it.
    body += (i == 0 ? "--" : "\r\n--") + boundary + "\r\n";
    body += parts[i].headers;
    body += parts[i].content;
  }
  body += (parts.empty() ? "--" : "\r\n--") + boundary + "--\r\n";
  header.Set("Content-Type", "multipart/form-data; boundary=" + boundary);
  return body;
}

Result<std::string> Request::buildCustomBody() {
  struct Visitor {
    // No body was set, which gives an empty one rather than an error.
    Result<std::string> operator()(std::monostate) const { return std::string(); }
    Result<std::string> operator()(const std::string& text) const { return text; }
    Result<std::string> operator()(const rest::Bytes& bytes) const {
      return std::string(bytes.data.begin(), bytes.data.end());
    }
    Result<std::string> operator()(const std::shared_ptr<std::istream>& stream) const {
      std::string out;
      // A null stream counts as an empty body.
      if (stream && !readAll(*stream, out)) return Fail("read request body: input/output error");
      return out;
    }
    Result<std::string> operator()(const json::Value& value) const {
      auto encoded = json::Encode(value, /*indent=*/false);
      if (!encoded) return Fail("Invalid JSON request: " + encoded.error().Text());
      return encoded;
    }
    // Encoded when Body was called, so later changes to the record don't show; a json::Value is
    // instead encoded at each build.
    Result<std::string> operator()(const EncodedJSON& encoded) const { return encoded.text; }
  };
  return std::visit(Visitor{}, body_);
}

// Method returns an lvalue reference, so without the outer std::move the result would be copied.
// The temporary lives until the return value has been constructed from it.
Request GetRequest(std::string url) { return std::move(Request(std::move(url)).Method("GET")); }
Request PostRequest(std::string url) { return std::move(Request(std::move(url)).Method("POST")); }
Request DeleteRequest(std::string url) {
  return std::move(Request(std::move(url)).Method("DELETE"));
}
Request NewRequest(std::string url) { return Request(std::move(url)); }

std::string EscapeQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace sdk::rest
