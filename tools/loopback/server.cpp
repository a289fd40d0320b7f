/*
 * Accepts connections on one thread and serves each on a detached thread of its own. There, serve
 * loops: readRequest parses a request out of a buffer that lives as long as the connection, the
 * handler makes a reply, waitLatency delays it, spoil applies a faulty body, and head and
 * Stream::Write send the result. The acceptor, the connection threads and Stop share the set of
 * open sockets, the count of running threads and the stopping flag, all under one mutex. Listen
 * comes before Stop, and a stopped server does not start again, because the flag is never cleared.
 */
#include "tools/loopback/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "sdk/common/strings.h"

namespace loopback {
namespace {

constexpr size_t kMaxHead = 64 * 1024;
// Limits a body of either kind: a declared Content-Length, and the running sum of chunk sizes.
constexpr size_t kMaxBody = 16 * 1024 * 1024;
constexpr int kIdleMillis = 120 * 1000;  // keep-alive connections idle this long are closed

// One accepted connection, plain or TLS.
class Stream {
 public:
  Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

  // Waits until bytes arrive (or the idle time passes), then reads some into
  // `buffer`. False at end of stream, on error or when idle.
  bool Fill(std::string& buffer) {
    // Bytes that OpenSSL has already decrypted no longer show up on the socket, so polling for
    // them could wait out the idle time with data at hand.
    if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      int r;
      do {
        r = ::poll(&p, 1, kIdleMillis);
      } while (r < 0 && errno == EINTR);
      if (r <= 0) return false;
    }
    char chunk[65536];
    long n = ssl_ != nullptr ? SSL_read(ssl_, chunk, int(sizeof chunk))
                             : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, size_t(n));
    return true;
  }

  // Loops because one call may take only part of the data. False means the connection is unusable,
  // perhaps after some bytes have already left.
  bool Write(std::string_view data) {
    while (!data.empty()) {
      long n = ssl_ != nullptr ? SSL_write(ssl_, data.data(), int(data.size()))
                               : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && ssl_ == nullptr && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(size_t(n));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Compares whole list items, ignoring case and surrounding blanks: in "keep-alive, Close" the
// second item matches "close", while "closed" would not.
bool containsToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (sdk::EqualFold(trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

enum class ReadStatus { kOk, kClosed, kBad };

struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  int error_status = 400;  // for kBad
  std::string error;
};

ReadResult bad(int status, std::string message) {
  return {ReadStatus::kBad, status, std::move(message)};
}

// Whether the bytes received so far cannot begin a request line, such as a
// TLS handshake sent to the plain port: the method is a token, and the line
// holds no control characters. Such a peer gets its 400 at once rather than
// a wait for a head that never comes.
bool cannotBeRequest(std::string_view buffer) {
  std::string_view line = buffer.substr(0, buffer.find("\r\n"));
  if (line.ends_with('\r')) line.remove_suffix(1);  // the rest of a CR LF may follow
  // An empty buffer passes, so readRequest goes on to its first read. The blank after the method
  // ends the strict token check; from there on only control characters disqualify the line.
  bool in_method = true;
  for (unsigned char c : line) {
    if (c < 0x20 || c == 0x7f) return true;
    if (c == ' ') {
      in_method = false;
    } else if (in_method && !std::isalnum(c) &&
               std::string_view("!#$%&'*+-.^_`|~").find(char(c)) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Reads one request from `stream`, keeping bytes of a following request in
// `buffer`.
ReadResult readRequest(Stream& stream, std::string& buffer, Request& req, bool& keep_alive) {
  size_t head_end;
  size_t scanned = 0;
  while ((head_end = buffer.find("\r\n\r\n", scanned)) == std::string::npos) {
    if (buffer.size() > kMaxHead) return bad(431, "request head too large");
    if (cannotBeRequest(buffer)) return bad(400, "malformed request line");
    // The blank line may arrive split, so the next search backs up three bytes. With 100 bytes
    // held it resumes at 97, and a CR LF CR at 97 to 99 is found once the LF arrives at 100.
    scanned = buffer.size() >= 3 ? buffer.size() - 3 : 0;
    if (!stream.Fill(buffer)) {
      // A peer that leaves between requests is a normal end without an answer; one that leaves
      // inside a head gets a 400.
      return buffer.empty() ? ReadResult{ReadStatus::kClosed, 0, {}}
                            : bad(400, "incomplete request");
    }
  }
  // Checked again because a single read can bring up to 65536 bytes, so the end of an oversized
  // head may turn up before the check in the loop sees the size.
  if (head_end > kMaxHead) return bad(431, "request head too large");
  std::string_view head(buffer.data(), head_end);
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  size_t sp1 = line.find(' ');
  // The target lies between the first and the last blank: "GET /a HTTP/1.1" has them at 3 and 6,
  // which gives "/a". With a single blank both positions are equal and the line is refused.
  size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp1 == sp2) return bad(400, "malformed request line");
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view version = line.substr(sp2 + 1);
  if (req.method.empty() || req.target.empty() ||
      (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return bad(400, "malformed request line");
  }
  bool http11 = version == "HTTP/1.1";
  size_t q = req.target.find('?');
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? "" : req.target.substr(q + 1);

  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    size_t end = rest.find("\r\n");
    std::string_view h = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    size_t colon = h.find(':');
    // A line that begins with a blank would continue the previous header; such folding is refused
    // rather than joined. An empty value after the colon is accepted.
    if (colon == std::string_view::npos || colon == 0 || h[0] == ' ' || h[0] == '\t') {
      return bad(400, "malformed header line");
    }
    req.headers.emplace_back(h.substr(0, colon), trim(h.substr(colon + 1)));
  }
  // The views head, line, version and rest point into the buffer and must not be used after this
  // erase; what is needed later has been copied into req or http11. The 4 covers the blank line
  // that ends the head.
  buffer.erase(0, head_end + 4);

  const std::string* connection = req.Find("Connection");
  // HTTP/1.1 connections persist unless told to close, HTTP/1.0 connections close unless told to
  // persist.
  keep_alive = http11 ? !(connection && containsToken(*connection, "close"))
                      : (connection && containsToken(*connection, "keep-alive"));

  const std::string* te = req.Find("Transfer-Encoding");
  const std::string* cl = req.Find("Content-Length");
  bool chunked = false;
  size_t length = 0;
  if (te != nullptr) {
    if (cl != nullptr) return bad(400, "both Content-Length and Transfer-Encoding");
    if (!sdk::EqualFold(trim(*te), "chunked")) return bad(501, "unsupported transfer coding");
    chunked = true;
  } else if (cl != nullptr) {
    auto [end, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
    // The number must fill the whole value: "12x" stops early, "-1" does not parse as unsigned,
    // and a value too big for size_t sets ec.
    if (cl->empty() || ec != std::errc() || end != cl->data() + cl->size()) {
      return bad(400, "malformed Content-Length");
    }
    if (length > kMaxBody) return bad(413, "request body too large");
  }
  bool has_body = chunked || length > 0;
  // The interim answer is needed only while the client holds its body back. Bytes already in the
  // buffer show that it did not wait.
  if (const std::string* expect = req.Find("Expect");
      has_body && expect && sdk::EqualFold(*expect, "100-continue") && buffer.empty()) {
    if (!stream.Write("HTTP/1.1 100 Continue\r\n\r\n"))
      return ReadResult{ReadStatus::kClosed, 0, {}};
  }
  if (!chunked) {
    while (buffer.size() < length) {
      if (!stream.Fill(buffer)) return bad(400, "incomplete request body");
    }
    // The buffer may hold more than this body; what follows stays there as the start of the next
    // request.
    req.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return {};
  }
  // Chunked: size line, data, CR LF; a zero size ends it, then trailers.
  for (;;) {
    size_t eol;
    while ((eol = buffer.find("\r\n")) == std::string::npos) {
      if (buffer.size() > 1024) return bad(400, "malformed chunk size");
      if (!stream.Fill(buffer)) return bad(400, "incomplete chunked body");
    }
    std::string_view size_text = trim(std::string_view(buffer).substr(0, eol));
    // Anything after a semicolon is a chunk extension and is dropped: "1A;x=y" leaves "1A", which
    // is hexadecimal for 26 bytes.
    size_text = trim(size_text.substr(0, size_text.find(';')));
    size_t size = 0;
    auto [end, ec] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
    if (size_text.empty() || ec != std::errc() || end != size_text.data() + size_text.size()) {
      return bad(400, "malformed chunk size");
    }
    buffer.erase(0, eol + 2);
    if (size == 0) break;
    // Testing the size alone first keeps the sum from overflowing when a huge chunk size is sent.
    if (size > kMaxBody || req.body.size() + size > kMaxBody)
      return bad(413, "request body too large");
    // The two extra bytes are the CR LF that closes the chunk's data; they are checked but not
    // added to the body.
    while (buffer.size() < size + 2) {
      if (!stream.Fill(buffer)) return bad(400, "incomplete chunked body");
    }
    if (buffer.compare(size, 2, "\r\n") != 0) return bad(400, "malformed chunk");
    req.body.append(buffer, 0, size);
    buffer.erase(0, size + 2);
  }
  for (;;) {  // trailer lines up to an empty one
    size_t eol;
    while ((eol = buffer.find("\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead) return bad(431, "trailers too large");
      if (!stream.Fill(buffer)) return bad(400, "incomplete chunked body");
    }
    buffer.erase(0, eol + 2);
    // Trailers are dropped, not added to the headers. Without trailers the first line read here is
    // already the empty one.
    if (eol == 0) break;
  }
  return {};
}

// Decides both whether body bytes are sent and whether Content-Length is written, so the two stay
// in step for 1xx, 204 and 304.
bool bodyAllowed(int status) { return status != 204 && status != 304 && status >= 200; }

const char* reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";  // the status line ends after the code's blank
  }
}

// A body that no JSON reader accepts: a string that never ends.
constexpr std::string_view kBadJson = R"({"answer": "this answer breaks off)";

// The answer as a broken delivery changes it: a bad JSON body or none, under
// a success status (a 204 cannot carry the bad body, so it becomes a 200).
void spoil(Response& r, Delivery delivery) {
  // Other success codes are kept: a 201 stays 201 in both cases, a 404 becomes 200, and a 204
  // stays as it is for kEmpty.
  bool success = r.status >= 200 && r.status <= 299;
  if (delivery == Delivery::kBadJson) {
    if (!success || r.status == 204) r.status = 200;
    std::erase_if(r.headers, [](const auto& h) { return sdk::EqualFold(h.first, "Content-Type"); });
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::string(kBadJson);
  } else if (delivery == Delivery::kEmpty) {
    if (!success) r.status = 200;
    r.body.clear();
  }
}

void resetConnection(int fd) {
  // Lingering switched on with a time of zero makes the later close send a reset instead of an
  // orderly end. Nothing happens on the wire until serve closes the socket.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// Keeps a stalled connection open, reading and dropping whatever arrives,
// until the peer closes it or the server stops (which shuts the socket down).
void stall(int fd) {
  char sink[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Waits without a time limit. When Stop shuts the socket down, poll wakes and recv returns 0,
    // which ends the loop.
    int r = ::poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if (::recv(fd, sink, sizeof sink, 0) <= 0) return;
  }
}

}  // namespace

const std::string* Request::Find(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sdk::EqualFold(key, name)) return &value;
  }
  return nullptr;
}

std::string Request::Header(std::string_view name) const {
  const std::string* value = Find(name);
  return value != nullptr ? *value : "";
}

size_t Request::HeaderCount(std::string_view name) const {
  size_t count = 0;
  for (const auto& header : headers) count += sdk::EqualFold(header.first, name) ? 1 : 0;
  return count;
}

Server::Server(Handler handler, Options options)
    : handler_(std::move(handler)), options_(std::move(options)) {
  // A peer that hangs up in the middle of a TLS write must not end the
  // process (plain writes use MSG_NOSIGNAL).
  if (options_.tls != nullptr) ::signal(SIGPIPE, SIG_IGN);
}

Server::~Server() { Stop(); }

sdk::Result<uint16_t> Server::Listen(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sdk::Fail(std::string("cannot make a socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 512) != 0) {
    // Taken before close, which may change errno.
    std::string why = std::strerror(errno);
    ::close(fd);
    return sdk::Fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  // With port 0 the system picks the port, so the real number has to be read back.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Set before the thread starts, because acceptLoop reads it without the lock.
  listen_fd_ = fd;
  acceptor_ = std::thread([this] { acceptLoop(); });
  return ntohs(addr.sin_port);
}

void Server::Stop() {
  {
    // Shutting the sockets down wakes threads blocked in accept, poll or a read. Holding the lock
    // ensures that no descriptor in open_ is closed, and its number reused, while this loop runs.
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  // Closed only after the acceptor has been joined; otherwise accept4 could run on a number that
  // by then belongs to another file.
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
  std::unique_lock lock(mu_);
  // Connection threads are detached and cannot be joined, so the count stands in for that. A
  // handler that does not return keeps Stop waiting here.
  cv_.wait(lock, [this] { return active_ == 0; });
}

void Server::acceptLoop() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t peer_len = sizeof peer;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
    if (fd < 0) {
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // When descriptors or memory run out, the pending connection stays queued and accept4 would
      // fail again at once; the pause prevents a busy loop while others finish.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard lock(mu_);
      // Checking the flag and registering the socket under one lock leaves no gap: either Stop
      // finds the socket in open_ and shuts it down, or this thread sees the flag and drops it.
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_.insert(fd);
      // Counted before the thread exists, so Stop cannot see zero while a connection is about to
      // start.
      ++active_;
    }
    try {
      std::thread([this, fd, port = int(ntohs(peer.sin_port))] { serve(fd, port); }).detach();
    } catch (const std::system_error&) {
      std::lock_guard lock(mu_);
      open_.erase(fd);
      ::close(fd);
      --active_;
    }
  }
}

bool Server::waitLatency() {
  std::unique_lock lock(mu_);
  if (options_.latency.count() > 0) {
    // Stop notifies cv_, so a long latency does not delay the shutdown. A false result tells serve
    // to leave without answering.
    cv_.wait_for(lock, options_.latency, [this] { return stopping_; });
  }
  return !stopping_;
}

// The length is passed separately from what is sent: HEAD and truncated answers announce the full
// body. The options' headers precede the reply's, and duplicates are not merged.
std::string Server::head(const Response& r, size_t length, bool keep_alive) const {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonPhrase(r.status) + "\r\n";
  for (const auto* headers : {&options_.headers, &r.headers}) {
    for (const auto& [name, value] : *headers) out += name + ": " + value + "\r\n";
  }
  if (bodyAllowed(r.status)) out += "Content-Length: " + std::to_string(length) + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return out;
}

void Server::serve(int fd, int remote_port) {
  SSL* ssl = nullptr;
  // Each way out of serve ends here. Erasing and closing under one lock keeps Stop from shutting
  // down a reused number. The notification is also made under the lock, because the server may be
  // destroyed as soon as Stop sees the count at zero.
  auto finish = [&] {
    if (ssl != nullptr) SSL_free(ssl);
    std::lock_guard lock(mu_);
    open_.erase(fd);
    ::close(fd);
    --active_;
    cv_.notify_all();
  };
  if (options_.tls != nullptr) {
    ssl = SSL_new(options_.tls);
    // The handshake runs on the connection's own thread, so a slow client does not hold up
    // accepting. A failed one ends without an HTTP answer.
    if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
      finish();
      return;
    }
  }
  Stream stream(fd, ssl);
  std::string buffer;
  for (;;) {
    Request req;
    req.remote_port = remote_port;
    bool keep_alive = true;
    ReadResult read = readRequest(stream, buffer, req, keep_alive);
    if (read.status == ReadStatus::kClosed) break;
    if (read.status == ReadStatus::kBad) {
      // After a malformed request the start of the next one is unknown, so the answer announces a
      // close and the connection ends.
      Response r{
          read.error_status, {{"Content-Type", "text/plain; charset=utf-8"}}, read.error + "\n"};
      stream.Write(head(r, r.body.size(), false) + r.body);
      break;
    }
    Reply reply = handler_(req);
    if (!waitLatency()) break;
    Response& r = reply.response;
    spoil(r, reply.delivery);
    // Worked out after spoil, which may change the status: a 204 sent as kBadJson is a 200 by now
    // and does carry its body.
    bool head_only = req.method == "HEAD" || !bodyAllowed(r.status);
    if (reply.delivery == Delivery::kReset) {
      resetConnection(fd);
      break;
    }
    if (reply.delivery == Delivery::kStall) {
      stall(fd);
      break;
    }
    if (reply.delivery == Delivery::kTruncate) {
      // The announced length is that of the whole body: for 10 bytes the head says 10 and 5
      // follow, so the client can tell that the answer broke off.
      stream.Write(head(r, r.body.size(), false) +
                   (head_only ? "" : r.body.substr(0, r.body.size() / 2)));
      ::shutdown(fd, SHUT_WR);
      break;
    }
    std::string out = head(r, r.body.size(), keep_alive);
    // Head and body go out in one write; for HEAD the body is left off though its length was
    // announced.
    if (!head_only) out += r.body;
    if (!stream.Write(out) || !keep_alive) break;
  }
  finish();
}

}  // namespace loopback
