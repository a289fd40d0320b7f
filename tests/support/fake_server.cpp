#include "tests/support/fake_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "sdk/common/strings.h"

namespace testsupport {
namespace {

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

const char* reasonPhrase(int status) {
  static const std::map<int, const char*> kReasons = {
      {100, "Continue"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {409, "Conflict"},
      {500, "Internal Server Error"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
  };
  auto it = kReasons.find(status);
  return it == kReasons.end() ? "" : it->second;
}

// A fresh P-256 key and a self-signed certificate for 127.0.0.1, valid one day.
std::pair<X509*, EVP_PKEY*> makeSelfSigned() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("cannot generate a test key");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  if (X509_EXTENSION* ext =
          X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (X509_sign(cert, key, EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign the test certificate");
  }
  return {cert, key};
}

// One accepted connection, plain or TLS.
class Connection {
 public:
  Connection(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls != nullptr) {
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, fd_);
      if (SSL_accept(ssl_) != 1) ok_ = false;
    }
  }
  ~Connection() {
    if (ssl_ != nullptr) SSL_free(ssl_);
  }
  bool ok() const { return ok_; }

  // Reads more bytes into buffer_; false at end of stream or on error.
  bool fill() {
    char chunk[16384];
    long n =
        ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  bool write(std::string_view data) {
    while (!data.empty()) {
      long n = ssl_ != nullptr ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                               : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // A line ending in CR LF (without it); false when the stream ends first.
  bool line(std::string& out) {
    size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      if (!fill()) return false;
    }
    out = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return true;
  }
  bool bytes(size_t count, std::string& out) {
    while (buffer_.size() < count) {
      if (!fill()) return false;
    }
    out.append(buffer_, 0, count);
    buffer_.erase(0, count);
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool ok_ = true;
  std::string buffer_;
};

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (sdk::EqualFold(key, name)) return value;
  }
  return "";
}

bool RecordedRequest::HasHeader(const std::string& name) const { return HeaderCount(name) > 0; }

size_t RecordedRequest::HeaderCount(const std::string& name) const {
  size_t count = 0;
  for (const auto& header : headers) count += sdk::EqualFold(header.first, name) ? 1 : 0;
  return count;
}

struct FakeServer::Impl {
  bool https = false;
  SSL_CTX* tls = nullptr;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  int port = 0;
  std::thread acceptor;
  mutable std::mutex mutex;
  std::vector<std::thread> workers;
  std::set<int> open_fds;
  bool stopping = false;
  std::vector<RecordedRequest> requests;
  std::map<std::pair<std::string, std::string>, std::function<Reply(const RecordedRequest&)>>
      routes;
  std::function<Reply(const RecordedRequest&)> fallback;

  void acceptLoop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      int fd = ::accept(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len);
      if (fd < 0) continue;
      std::lock_guard lock(mutex);
      if (stopping) {
        ::close(fd);
        return;
      }
      open_fds.insert(fd);
      int remote_port = ntohs(peer.sin_port);
      workers.emplace_back([this, fd, remote_port] { serveConnection(fd, remote_port); });
    }
  }

  void serveConnection(int fd, int remote_port) {
    {
      Connection conn(fd, tls);
      try {
        while (conn.ok() && serveOne(conn, remote_port)) {
        }
      } catch (const std::exception&) {
        // a malformed request ends the connection
      }
    }
    std::lock_guard lock(mutex);
    if (open_fds.erase(fd) > 0) ::close(fd);
  }

  // Serves one request; false when the connection is to be closed.
  bool serveOne(Connection& conn, int remote_port) {
    std::string request_line;
    if (!conn.line(request_line)) return false;
    RecordedRequest record;
    record.remote_port = remote_port;
    size_t sp1 = request_line.find(' ');
    size_t sp2 = request_line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return false;
    record.method = request_line.substr(0, sp1);
    record.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t q = record.target.find('?');
    record.path = record.target.substr(0, q);
    if (q != std::string::npos) record.query = record.target.substr(q + 1);
    std::string line;
    for (;;) {
      if (!conn.line(line)) return false;
      if (line.empty()) break;
      size_t colon = line.find(':');
      if (colon == std::string::npos) return false;
      record.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    if (sdk::EqualFold(record.Header("Expect"), "100-continue")) {
      if (!conn.write("HTTP/1.1 100 Continue\r\n\r\n")) return false;
    }
    if (sdk::EqualFold(record.Header("Transfer-Encoding"), "chunked")) {
      for (;;) {
        if (!conn.line(line)) return false;
        size_t size = std::stoul(line, nullptr, 16);
        if (size == 0) {
          while (conn.line(line) && !line.empty()) {
          }
          break;
        }
        if (!conn.bytes(size, record.body) || !conn.line(line)) return false;
      }
    } else if (record.HasHeader("Content-Length")) {
      if (!conn.bytes(std::stoul(record.Header("Content-Length")), record.body)) return false;
    }

    std::function<Reply(const RecordedRequest&)> handler;
    {
      std::lock_guard lock(mutex);
      requests.push_back(record);
      auto it = routes.find({record.method, record.path});
      handler = it != routes.end() ? it->second : fallback;
    }
    Reply reply =
        handler ? handler(record) : Reply{404, {{"Content-Type", "text/plain"}}, "no route"};
    std::string out = "HTTP/1.1 " + std::to_string(reply.status);
    if (const char* reason = reasonPhrase(reply.status); *reason != 0)
      out += std::string(" ") + reason;
    out += "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    bool bodiless = reply.status == 204 || reply.status == 304 || reply.status < 200;
    if (!bodiless) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "\r\n";
    if (!bodiless && record.method != "HEAD") out += reply.body;
    if (!conn.write(out)) return false;
    return !sdk::EqualFold(record.Header("Connection"), "close");
  }
};

FakeServer::FakeServer() : FakeServer(false) {}

std::unique_ptr<FakeServer> FakeServer::Https() {
  return std::unique_ptr<FakeServer>(new FakeServer(true));
}

FakeServer::FakeServer(bool https) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.https = https;
  // A client that hangs up in the middle of a TLS write must not end the
  // test process.
  ::signal(SIGPIPE, SIG_IGN);
  if (https) {
    auto [cert, key] = makeSelfSigned();
    impl.tls = SSL_CTX_new(TLS_server_method());
    bool ok = impl.tls != nullptr && SSL_CTX_use_certificate(impl.tls, cert) == 1 &&
              SSL_CTX_use_PrivateKey(impl.tls, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error("cannot set up TLS for the fake server");
  }
  impl.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(impl.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(impl.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl.listen_fd, 64) != 0 ||
      ::getsockname(impl.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(impl.wake, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot start the fake server");
  }
  impl.port = ntohs(addr.sin_port);
  impl.acceptor = std::thread([&impl] { impl.acceptLoop(); });
}

FakeServer::~FakeServer() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mutex);
    impl.stopping = true;
    for (int fd : impl.open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  char byte = 0;
  (void)!::write(impl.wake[1], &byte, 1);
  impl.acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl.mutex);
    workers.swap(impl.workers);
  }
  for (auto& worker : workers) worker.join();
  ::close(impl.listen_fd);
  ::close(impl.wake[0]);
  ::close(impl.wake[1]);
  if (impl.tls != nullptr) SSL_CTX_free(impl.tls);
}

std::string FakeServer::URL() const {
  return std::string(impl_->https ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(impl_->port);
}

int FakeServer::Port() const { return impl_->port; }

void FakeServer::Route(const std::string& method, const std::string& path, Reply reply) {
  Handle(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeServer::Sequence(const std::string& method, const std::string& path,
                          std::vector<Reply> replies) {
  auto state = std::make_shared<std::pair<std::mutex, size_t>>();
  Handle(method, path, [state, replies = std::move(replies)](const RecordedRequest&) {
    std::lock_guard lock(state->first);
    if (replies.empty()) return Reply{404, {}, "no route"};
    size_t index = std::min(state->second, replies.size() - 1);
    ++state->second;
    return replies[index];
  });
}

void FakeServer::Handle(const std::string& method, const std::string& path,
                        std::function<Reply(const RecordedRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}] = std::move(handler);
}

void FakeServer::Fallback(std::function<Reply(const RecordedRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

std::vector<RecordedRequest> FakeServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void FakeServer::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

}  // namespace testsupport
