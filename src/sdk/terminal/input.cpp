/*
 * Provides the two byte sources behind prompts: one repeats read(2) until it gives a byte, the end
 * of input or a real error, the other steps through a string.
 */
#include "sdk/terminal/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sdk::terminal {

sdk::Result<std::optional<char>> FdInput::ReadByte() {
  char byte = 0;
  for (;;) {
    ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return std::nullopt;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor: wait until a byte is there.
      pollfd ready{fd_, POLLIN, 0};
      // An interrupted wait is no failure; the loop simply tries the read again.
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return sdk::Fail(std::strerror(errno));
      continue;
    }
    if (errno != EINTR) return sdk::Fail(std::strerror(errno));
  }
}

sdk::Result<std::optional<char>> StringInput::ReadByte() {
  if (pos_ >= data_.size()) return std::nullopt;
  return data_[pos_++];
}

}  // namespace sdk::terminal
