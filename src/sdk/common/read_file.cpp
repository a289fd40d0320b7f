/*
 * Reads a whole file into a string under a byte limit, doing every check on the open descriptor.
 * Regular files are measured first, and the read loop counts the bytes again for every kind of
 * source.
 */
#include "sdk/common/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace sdk {

std::expected<std::string, ReadFailure> ReadBounded(const std::string& path, size_t limit,
                                                    bool streams) {
  using Cause = ReadFailure::Cause;
  // O_NONBLOCK lets the open of a FIFO without a writer return at once.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ReadFailure{Cause::kSystem, "open", errno});
  // Callers put errno into the failure before this runs, so close cannot change the error
  // reported.
  auto fail = [&](ReadFailure failure) {
    ::close(fd);
    return std::unexpected(failure);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail({Cause::kSystem, "stat", errno});
  if (S_ISDIR(st.st_mode)) return fail({Cause::kSystem, "read", EISDIR});
  const bool regular = S_ISREG(st.st_mode);
  if (!regular && !streams) return fail({Cause::kNotRegular});
  if (regular && static_cast<uintmax_t>(st.st_size) > limit) return fail({Cause::kTooLarge});
  if (!regular) {
    // Reads wait for the writer from here on.
    int flags = ::fcntl(fd, F_GETFL);
    // With the flag left on, an empty FIFO that has a writer would fail with EAGAIN instead of
    // waiting.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  std::string content;
  if (regular) content.reserve(static_cast<size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail({Cause::kSystem, "read", errno});
    }
    // The size is checked after appending, so content can pass the limit by at most one buffer
    // before it is refused.
    content.append(buffer, static_cast<size_t>(n));
    // A regular file may have grown since it was measured.
    if (content.size() > limit) return fail({Cause::kTooLarge});
  }
  ::close(fd);
  return content;
}

}  // namespace sdk
