#define CURL_DISABLE_TYPECHECK 1
#include "sdk/http/curl_transport.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sdk/common/parse.h"
#include "sdk/common/settings.h"
#include "sdk/common/stop.h"
#include "sdk/common/strings.h"
#include "sdk/http/url.h"
#include "sdk/i18n/i18n.h"
#include "sdk/trace/sanitize.h"

namespace sdk::http {
namespace {

// The libcurl entry points we use, resolved from the loaded library.
struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_version) version;
  CURLSH* share = nullptr;           // connections, TLS sessions, name look-ups
  CURLSH* share_sessions = nullptr;  // TLS sessions and name look-ups only
};

// One lock per kind of shared data, as libcurl asks of a share handle.
std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  share_locks[static_cast<size_t>(data)].lock();
}
void unlockShare(CURL*, curl_lock_data data, void*) {
  share_locks[static_cast<size_t>(data)].unlock();
}

template <class F>
bool resolve(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(lib, name));
  return out != nullptr;
}

Result<const CurlApi*> loadOnce(const std::string& library) {
  // Lazy binding: of the thousands of functions libcurl and the libraries it
  // needs import, a run calls a few hundred; each is bound on first call.
  void* lib = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = ::dlerror();
    return Fail("cannot load the HTTP library " + library + ": " + (why ? why : "unknown error"));
  }
  auto api = std::make_unique<CurlApi>();
  bool ok = resolve(lib, "curl_global_init", api->global_init) &&
            resolve(lib, "curl_easy_init", api->easy_init) &&
            resolve(lib, "curl_easy_setopt", api->easy_setopt) &&
            resolve(lib, "curl_easy_perform", api->easy_perform) &&
            resolve(lib, "curl_easy_getinfo", api->easy_getinfo) &&
            resolve(lib, "curl_easy_reset", api->easy_reset) &&
            resolve(lib, "curl_easy_cleanup", api->easy_cleanup) &&
            resolve(lib, "curl_easy_strerror", api->easy_strerror) &&
            resolve(lib, "curl_slist_append", api->slist_append) &&
            resolve(lib, "curl_slist_free_all", api->slist_free_all) &&
            resolve(lib, "curl_share_init", api->share_init) &&
            resolve(lib, "curl_share_setopt", api->share_setopt) &&
            resolve(lib, "curl_version", api->version);
  if (!ok) {
    ::dlclose(lib);
    return Fail("cannot load the HTTP library " + library + ": a libcurl function is missing");
  }
  if (api->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Fail("cannot initialise the HTTP library " + library);
  }
  // Connections are shared only among transports used one at a time:
  // libcurl does not support one connection cache used by several threads
  // at once. TLS sessions and name look-ups are shared by all.
  auto makeShare = [&](bool connections) {
    CURLSH* share = api->share_init();
    if (share == nullptr) return share;
    api->share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
    api->share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
    if (connections) api->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    api->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    api->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    return share;
  };
  api->share = makeShare(true);
  api->share_sessions = makeShare(false);
  // The library stays loaded for the life of the process.
  return api.release();
}

// Loads each library once per process; a failure is remembered too.
Result<const CurlApi*> loadCurl(const std::string& library) {
  static std::mutex mutex;
  // Never destroyed: the libraries and their connection pools live until the
  // process ends.
  static auto* loaded = new std::map<std::string, Result<const CurlApi*>>();
  std::lock_guard lock(mutex);
  auto it = loaded->find(library);
  if (it == loaded->end()) it = loaded->emplace(library, loadOnce(library)).first;
  return it->second;
}

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.") ||
         host.ends_with(".localhost");
}

bool hasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

struct Exchange {
  Response response;
  bool saw_status = false;
  // The largest body taken, and whether the answer's was larger.
  uint64_t max_body = 0;
  bool too_large = false;
  // Bytes received so far, header lines included.
  uint64_t received = 0;
  // The body's length as the answer's first Content-Length line that holds
  // a number declares it.
  std::optional<uint64_t> declared_length;
};

// The watch of one exchange, looked at by libcurl between reads and about
// once a second while it waits: whether its transport was abandoned, the
// limits on making the connection and on its TLS handshake, and the stall
// rule (less than kStallBytes moved in a whole stall period gives the
// exchange up).
struct Watch {
  const CurlApi* api = nullptr;
  CURL* handle = nullptr;
  const Transport* transport = nullptr;
  const Exchange* exchange = nullptr;
  // The connection and its handshake.
  std::chrono::steady_clock::time_point start{};
  std::chrono::milliseconds connect_limit{0}, handshake_limit{0};
  std::optional<std::chrono::steady_clock::time_point> connected_at{};
  bool ready = false;  // connected (and shaken hands): the request is under way
  enum class Limit { kNone, kConnect, kHandshake } hit = Limit::kNone;
  // The stall rule.
  std::chrono::seconds stall{0};
  std::chrono::steady_clock::time_point since{};
  uint64_t moved_since = 0;  // bytes moved when the period began
  // When the count of bytes moved last changed, and that count.
  std::chrono::steady_clock::time_point last_move{};
  uint64_t moved = 0;
  bool stalled = false;
  bool silent = false;  // given up with nothing at all moved in the period
};

// Less than this many bytes in a whole stall period is a stall: a server
// that trickles a byte now and then holds a run as surely as a silent one.
constexpr uint64_t kStallBytes = 1024;

// The longest address libcurl takes (its CURL_MAX_INPUT_LENGTH).
constexpr size_t kMaxAddress = 8000000;

// The receive buffer of an exchange.
constexpr long kReceiveBuffer = 128 * 1024;

// Whether the connection or its handshake took too long. Until the request
// is about to be sent, a connection without a local port is still being
// made; one with a port is in its TLS handshake (or its proxy's tunnel).
bool connectTooSlow(Watch* watch) {
  if (watch->ready) return false;
  curl_off_t pretransfer = 0;
  if (watch->api->easy_getinfo(watch->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) !=
          CURLE_OK ||
      pretransfer > 0) {
    watch->ready = true;
    return false;
  }
  long local_port = 0;
  watch->api->easy_getinfo(watch->handle, CURLINFO_LOCAL_PORT, &local_port);
  auto now = std::chrono::steady_clock::now();
  if (local_port <= 0) {
    if (now - watch->start < watch->connect_limit) return false;
    watch->hit = Watch::Limit::kConnect;
    return true;
  }
  if (!watch->connected_at) watch->connected_at = now;
  if (now - *watch->connected_at < watch->handshake_limit) return false;
  watch->hit = Watch::Limit::kHandshake;
  return true;
}

// Non-zero ends the exchange: it has been abandoned, its connection or
// handshake took too long, or it stalled.
int onProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* watch = static_cast<Watch*>(data);
  if (watch->transport->Abandoned()) return 1;
  if (connectTooSlow(watch)) return 1;
  if (watch->stall.count() <= 0) return 0;
  uint64_t moved = watch->exchange->received + static_cast<uint64_t>(ulnow < 0 ? 0 : ulnow);
  auto now = std::chrono::steady_clock::now();
  if (moved != watch->moved) {
    watch->moved = moved;
    watch->last_move = now;
  }
  if (moved - watch->moved_since >= kStallBytes) {
    watch->since = now;
    watch->moved_since = moved;
  } else if (now - watch->since >= watch->stall) {
    watch->stalled = true;
    watch->silent = now - watch->last_move >= watch->stall;
    return 1;
  }
  return 0;
}

// The host and port an address reaches, "host:port", the port filled in
// from the scheme; empty when `url` is not an http or https address.
std::string hostAndPort(const Url& url) {
  std::string host = url.Hostname();
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string port = url.Port();
  if (port.empty()) port = url.scheme == "https" ? "443" : url.scheme == "http" ? "80" : "";
  if (host.empty() || port.empty()) return "";
  return host + ":" + port;
}

// The value of an environment variable, or null when unset or empty.
const char* envValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The open sockets of a transport with connections of its own. libcurl
// looks at the abandon flag between reads, and while it waits on a silent
// server only about once a second; Abandon shuts these sockets down, so that
// such a wait ends at once. A transport that uses the process's connections
// keeps none: the pool may hand them to another transport.
struct OwnSockets {
  explicit OwnSockets(const Transport& owner) : transport(owner) {}
  const Transport& transport;
  std::mutex mutex;
  std::vector<curl_socket_t> open;

  // Shut down, not closed: libcurl still owns the descriptors and closes
  // them. The flag is set before: no socket opens after this.
  void ShutDown() {
    std::lock_guard lock(mutex);
    for (curl_socket_t fd : open) ::shutdown(fd, SHUT_RDWR);
  }
};

curl_socket_t onOpenSocket(void* data, curlsocktype, curl_sockaddr* address) {
  auto* sockets = static_cast<OwnSockets*>(data);
  std::lock_guard lock(sockets->mutex);
  // Abandoned meanwhile: no new connection.
  if (sockets->transport.Abandoned()) return CURL_SOCKET_BAD;
  curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd != CURL_SOCKET_BAD) sockets->open.push_back(fd);
  return fd;
}

int onCloseSocket(void* data, curl_socket_t fd) {
  auto* sockets = static_cast<OwnSockets*>(data);
  std::lock_guard lock(sockets->mutex);
  std::erase(sockets->open, fd);
  return ::close(fd);
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->received += size * count;
  // Beyond the limit nothing more is kept: the exchange ends here.
  if (exchange->response.body.size() + size * count > exchange->max_body) {
    exchange->too_large = true;
    return 0;
  }
  exchange->response.body.append(data, size * count);
  return size * count;
}

void trimLineEnd(std::string_view& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->received += size * count;
  std::string_view line(data, size * count);
  trimLineEnd(line);
  Response& response = exchange->response;
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim answer (100 Continue) came before.
    response.headers.clear();
    exchange->declared_length.reset();
    size_t sp = line.find(' ');
    response.protocol = line.substr(0, sp);
    response.status_code = 0;
    response.status_text.clear();
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      size_t sp2 = rest.find(' ');
      for (char c : rest.substr(0, sp2)) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
          response.status_code = response.status_code * 10 + (c - '0');
        }
      }
      if (sp2 != std::string_view::npos) response.status_text = rest.substr(sp2 + 1);
    }
    exchange->saw_status = true;
    return size * count;
  }
  if (line.empty()) return size * count;
  if ((line.front() == ' ' || line.front() == '\t') && !response.headers.empty()) {
    // A folded continuation of the previous header line.
    size_t start = line.find_first_not_of(" \t");
    response.headers.back().value += " ";
    response.headers.back().value += line.substr(start);
    return size * count;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  std::string_view name = line.substr(0, colon);
  if (name.size() == 14 && sdk::EqualFold(name, "Content-Length")) {
    // The body's room in one piece rather than grown chunk by chunk. A
    // body announced larger than the limit is not waited for.
    if (auto length = sdk::ParseDecimalUint64(value)) {
      if (*length > exchange->max_body) {
        exchange->too_large = true;
        return 0;
      }
      response.body.reserve(*length);
      if (!exchange->declared_length) exchange->declared_length = length;
    }
  }
  response.headers.push_back({std::string(name), std::string(value)});
  return size * count;
}

// What went wrong in an exchange that libcurl gave up, said in words a user
// can act on where libcurl's own are vague; its own text otherwise.
struct Failure {
  CURLcode code;
  std::string curl_text;  // libcurl's message
  long os_errno;          // the system's error number, 0 when none
  const Exchange& exchange;
  const std::string& method;
  std::chrono::milliseconds timeout;
  std::chrono::seconds stall;
  bool stalled;        // the stall rule gave it up
  bool silent;         // ... and nothing at all had come for the whole period
  uint64_t limit_mib;  // the largest body taken
  Watch::Limit limit;
  const CurlOptions& options;
};

std::string durationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

std::string describe(const Failure& f) {
  // The server may have acted on a request that changes something although
  // its answer never arrived whole: say so, since repeating it may not be
  // what the user wants.
  const bool changes = f.method != "GET" && f.method != "HEAD";
  const std::string maybe_done = changes ? " (the request may have been carried out)" : "";
  const Response& got = f.exchange.response;
  const bool answered = f.exchange.saw_status;
  if (f.exchange.too_large) {
    return i18n::T(
               "the answer is larger than the limit of {{.Limit}} MiB "
               "(OFFERWRIGHT_MAX_ANSWER_MIB)",
               {{"Limit", f.limit_mib}}) +
           maybe_done;
  }
  if (f.stalled) {
    if (!f.silent && answered) {
      return i18n::T("the answer stopped: less than 1 KiB arrived in {{.Time}}",
                     {{"Time", durationText(f.stall)}}) +
             maybe_done;
    }
    const i18n::Values stalled = {{"Duration", durationText(f.stall)}};
    return (answered ? i18n::T("the answer stopped: nothing arrived for {{.Duration}}", stalled)
                     : i18n::T("no answer within {{.Duration}}", stalled)) +
           maybe_done;
  }
  if (f.limit == Watch::Limit::kConnect) {
    return "no connection within " + durationText(f.options.connect_limit);
  }
  if (f.limit == Watch::Limit::kHandshake) {
    return "the TLS handshake did not finish within " + durationText(f.options.handshake_limit);
  }
  switch (f.code) {
    case CURLE_OUT_OF_MEMORY:
      // libcurl's word for a header line past its limit (100 KB).
      if (answered || f.curl_text.find("header") != std::string::npos) {
        return i18n::T("an answer header is too large") + maybe_done;
      }
      return f.curl_text;
    case CURLE_COULDNT_CONNECT: {
      // libcurl names the host and port but not why: the system does.
      constexpr std::string_view kVague = "Couldn't connect to server";
      std::string text = f.curl_text;
      if (f.os_errno != 0 && text.ends_with(kVague)) {
        text.replace(text.size() - kVague.size(), kVague.size(),
                     std::strerror(static_cast<int>(f.os_errno)));
      }
      return text;
    }
    case CURLE_OPERATION_TIMEDOUT:
      if (f.timeout.count() <= 0 && f.stall.count() > 0) {
        const i18n::Values stalled = {{"Duration", durationText(f.stall)}};
        return (answered ? i18n::T("the answer stopped: nothing arrived for {{.Duration}}", stalled)
                         : i18n::T("no answer within {{.Duration}}", stalled)) +
               maybe_done;
      }
      if (f.timeout.count() <= 0) return f.curl_text;
      return (answered ? "the answer was not complete within the time limit of "
                       : "no answer within the time limit of ") +
             durationText(f.timeout) + maybe_done;
    case CURLE_PARTIAL_FILE: {
      std::string text =
          "the answer broke off: the connection closed after " + std::to_string(got.body.size());
      const auto& declared = f.exchange.declared_length;
      text += declared ? " of its " + std::to_string(*declared) + " bytes" : " bytes of its body";
      return text + maybe_done;
    }
    case CURLE_GOT_NOTHING:
      return "the server closed the connection without answering" + maybe_done;
    case CURLE_RECV_ERROR:
      if (f.os_errno != ECONNRESET) return f.curl_text;
      return (answered ? "the server reset the connection before its answer was complete"
                       : "the server reset the connection without answering") +
             maybe_done;
    default:
      return f.curl_text;
  }
}

// How far an exchange that libcurl gave up got, for a caller that decides
// whether to send it again; null when neither case applies.
const ErrorKind* failureKind(CURLcode code, long os_errno, bool answered) {
  if (code == CURLE_COULDNT_CONNECT && os_errno == ECONNREFUSED) return &kConnectionRefused;
  if (answered) return nullptr;
  if (code == CURLE_GOT_NOTHING) return &kNoAnswer;
  if ((code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR) && os_errno == ECONNRESET) {
    return &kNoAnswer;
  }
  return nullptr;
}

class HeaderList {
 public:
  explicit HeaderList(const CurlApi& api) : api_(api) {}
  ~HeaderList() {
    if (list_ != nullptr) api_.slist_free_all(list_);
  }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  bool Append(const std::string& line) {
    curl_slist* next = api_.slist_append(list_, line.c_str());
    if (next == nullptr) return false;
    list_ = next;
    return true;
  }
  curl_slist* Get() const { return list_; }

 private:
  const CurlApi& api_;
  curl_slist* list_ = nullptr;
};

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(CurlOptions options) : options_(std::move(options)) {
    if (!options_.skip_ssl_validation_for.empty()) {
      if (auto url = ParseUrl(options_.skip_ssl_validation_for)) skip_host_ = hostAndPort(*url);
    }
  }
  ~CurlTransport() override {
    if (easy_ != nullptr) api_->easy_cleanup(easy_);
  }

  Result<Response> RoundTrip(const Request& request) override {
    // What the process printed so far is out before it waits on the peer.
    sdk::FlushOutput();
    std::string method = WireMethod(request);
    auto url = ParseUrl(request.url);
    // Errors name the address with any password in it replaced by "***",
    // and so any other URL they quote (a proxy's).
    std::string shown = url ? RedactedString(*url) : request.url;
    if (shown.size() > kServerTextLimit) shown = CutServerText(shown);
    auto said = [&](const std::string& reason) {
      return RequestName(method, shown) + ": " + trace::HideURLPasswords(reason, "***");
    };
    auto fail = [&](const std::string& reason, const ErrorKind* kind = nullptr) {
      return std::unexpected(Error(said(reason), kind));
    };
    if (!url) return fail(url.error().Text());
    if (url->scheme != "http" && url->scheme != "https") {
      return fail("unsupported protocol scheme \"" + url->scheme + "\"");
    }
    if (url->host.empty()) return fail("no Host in request URL");
    if (request.url.size() > kMaxAddress) {
      return fail(i18n::T("the address is longer than libcurl accepts ({{.Limit}} bytes)",
                          {{"Limit", kMaxAddress}}));
    }
    auto limit_mib = MaxAnswerMiB();
    if (!limit_mib) return std::unexpected(limit_mib.error());
    auto headers = WireHeaders(request);
    if (!headers) return fail(headers.error().Text());
    for (const auto& header : *headers) {
      if (header.name.empty() || hasLineBreakOrNul(header.name) ||
          header.name.find_first_of(" :") != std::string::npos) {
        return fail("invalid header field name \"" + header.name + "\"");
      }
      if (hasLineBreakOrNul(header.value)) {
        return fail("invalid header field value for \"" + header.name + "\"");
      }
    }

    std::lock_guard lock(mutex_);
    auto api = loadCurl(options_.library);
    if (!api) return fail(api.error().Text());
    api_ = *api;
    if (easy_ == nullptr) {
      easy_ = api_->easy_init();
      if (easy_ == nullptr) return fail("cannot create an HTTP handle");
    } else {
      api_->easy_reset(easy_);  // keeps nothing but the handle; the pool is shared
    }

    HeaderList list(*api_);
    bool has_accept = false, has_content_type = false, has_expect = false;
    for (const auto& header : *headers) {
      // An empty value is written "Name;" so that libcurl sends it rather
      // than dropping the header.
      std::string line =
          header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
      if (!list.Append(line)) return fail("out of memory");
      has_accept |= HeaderValue({header}, "Accept").has_value();
      has_content_type |= HeaderValue({header}, "Content-Type").has_value();
      has_expect |= HeaderValue({header}, "Expect").has_value();
    }
    // Lines without a value remove what libcurl would add on its own.
    if (!has_accept && !list.Append("Accept:")) return fail("out of memory");
    if (!has_content_type && !list.Append("Content-Type:")) return fail("out of memory");
    if (!has_expect && !list.Append("Expect:")) return fail("out of memory");

    Exchange exchange;
    exchange.max_body = *limit_mib << 20;
    char error_text[CURL_ERROR_SIZE] = {0};
    CURL* h = easy_;
    // The first option libcurl refuses is kept: a library too old for one
    // of them must not send a request without it.
    CURLcode refused = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      CURLcode code = api_->easy_setopt(h, option, value);
      if (code != CURLE_OK && refused == CURLE_OK) refused = code;
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Several threads may send at once: no signals for time limits.
    set(CURLOPT_NOSIGNAL, 1L);
    // Large answers (pages of a long list) in a few reads rather than
    // hundreds of 16 KB ones. Not for a transport of its own (a worker
    // fetching ahead): several of those receive side by side, each buffer
    // held for the whole run, and what they wait for is the network.
    if (!options_.own_connections) set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
    Watch watch{.api = api_,
                .handle = h,
                .exchange = &exchange,
                .start = std::chrono::steady_clock::now(),
                .connect_limit = options_.connect_limit,
                .handshake_limit = options_.handshake_limit};
    if (options_.timeout.count() <= 0) watch.stall = options_.stall;
    watch.since = watch.last_move = watch.start;
    if (Abandoned()) return fail("abandoned: its result is no longer wanted");
    watch.transport = this;
    if (options_.own_connections) {
      set(CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
      set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(&sockets_));
      set(CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
      set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&sockets_));
    }
    // Always watched: the connection and handshake limits hold whatever
    // the other limits say.
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&watch));
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_ERRORBUFFER, error_text);
    if (CURLSH* share = options_.own_connections ? api_->share_sessions : api_->share) {
      set(CURLOPT_SHARE, share);
    }
    set(CURLOPT_HTTPHEADER, list.Get());
    set(CURLOPT_WRITEFUNCTION, onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
    set(CURLOPT_HEADERFUNCTION, onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    const bool skip =
        options_.skip_ssl_validation || (!skip_host_.empty() && hostAndPort(*url) == skip_host_);
    set(CURLOPT_SSL_VERIFYPEER, skip ? 0L : 1L);
    set(CURLOPT_SSL_VERIFYHOST, skip ? 0L : 2L);
    // What the host trusts: its certificate file and directories replaced
    // as the environment says, for the server and for a TLS proxy alike.
    if (const char* file = envValue("SSL_CERT_FILE")) {
      set(CURLOPT_CAINFO, file);
      set(CURLOPT_PROXY_CAINFO, file);
    }
    if (const char* dirs = envValue("SSL_CERT_DIR")) {
      set(CURLOPT_CAPATH, dirs);
      set(CURLOPT_PROXY_CAPATH, dirs);
    }
    // libcurl's own limit on connecting stays behind the watch's, which
    // tells the connection from the handshake.
    auto connecting = options_.connect_limit + options_.handshake_limit + std::chrono::seconds(2);
    if (options_.timeout.count() > 0) {
      set(CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    } else if (options_.stall.count() > 0) {
      // Less than a byte a second for the whole stall time: nothing came.
      set(CURLOPT_LOW_SPEED_LIMIT, 1L);
      set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall.count()));
      connecting = std::min<std::chrono::milliseconds>(connecting, options_.stall);
    }
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connecting.count()));
    if (isLoopback(url->Hostname())) set(CURLOPT_NOPROXY, "*");

    bool sends_body =
        !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    if (method == "GET" && !sends_body) {
      set(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else {
      set(CURLOPT_CUSTOMREQUEST, method.c_str());
      if (sends_body) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.data());
      }
    }

    if (refused != CURLE_OK) {
      api_->easy_reset(h);  // forgets the pointers into this call's locals
      return fail("the HTTP library " + options_.library + " (" + api_->version() +
                  ") refused a request option (" + api_->easy_strerror(refused) +
                  "); libcurl 7.85.0 or later is needed");
    }
    CURLcode code = api_->easy_perform(h);
    // The handle must not keep pointers into this call's locals.
    set(CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    set(CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
    set(CURLOPT_NOPROGRESS, 1L);
    if (code != CURLE_OK) {
      long os_errno = 0;
      api_->easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
      std::string curl_text = error_text[0] != 0 ? error_text : api_->easy_strerror(code);
      std::string reason =
          describe({code, std::move(curl_text), os_errno, exchange, method, options_.timeout,
                    options_.stall, watch.stalled, watch.silent, *limit_mib, watch.hit, options_});
      long verified = 0;
      if (code == CURLE_PEER_FAILED_VERIFICATION &&
          api_->easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verified) == CURLE_OK &&
          verified != 0) {
        return std::unexpected(
            Error(said(reason), &kUntrustedCertificate, UntrustedCertificate{url->Hostname()}));
      }
      return fail(reason, failureKind(code, os_errno, exchange.saw_status));
    }
    if (!exchange.saw_status) return fail("malformed HTTP response");
    return std::move(exchange.response);
  }

  // Not under mutex_, which the exchange under way holds.
  void Abandon() override {
    Transport::Abandon();
    sockets_.ShutDown();
  }

 private:
  CurlOptions options_;
  OwnSockets sockets_{*this};
  std::string skip_host_;  // "host:port" of skip_ssl_validation_for
  std::mutex mutex_;
  const CurlApi* api_ = nullptr;
  CURL* easy_ = nullptr;
};

}  // namespace

Result<uint64_t> MaxAnswerMiB() {
  auto mib = settings::MaxAnswerMiB();
  if (!mib) return Fail(mib.error());
  return static_cast<uint64_t>(*mib);
}

std::shared_ptr<Transport> NewCurlTransport(CurlOptions options) {
  auto transport = std::make_shared<CurlTransport>(options);
  if (options.abandoned_with) options.abandoned_with->Add(transport);
  return transport;
}

}  // namespace sdk::http
