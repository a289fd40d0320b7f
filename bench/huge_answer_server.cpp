// A loopback server whose every answer is a 200 with a body of BYTES bytes
// and no length announced (it ends when the connection closes), as a
// hostile or broken server may send: for bench/huge_answer.sh, which
// measures the memory a run needs against it. Raw sockets: the loopback
// server holds whole bodies in memory, which is what is measured here.
//   huge_answer_server PORT_FILE BYTES
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void serve(int fd, unsigned long long bytes) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
  const std::string status = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
  static const std::string block(1 << 20, ' ');
  if (sendAll(fd, status.data(), status.size())) {
    while (bytes > 0) {
      size_t n = bytes < block.size() ? static_cast<size_t>(bytes) : block.size();
      if (!sendAll(fd, block.data(), n)) break;
      bytes -= n;
    }
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: huge_answer_server PORT_FILE BYTES\n";
    return 2;
  }
  unsigned long long bytes = std::strtoull(argv[2], nullptr, 10);
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::cerr << "huge_answer_server: cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::ofstream(argv[1]) << ntohs(address.sin_port) << "\n";
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) std::thread(serve, fd, bytes).detach();
  }
}
