// Reading a whole file that must not hold the run: at most a given number of
// bytes, opened without waiting for a writer.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace sdk {

// Why ReadBounded gave nothing.
struct ReadFailure {
  enum class Cause {
    kSystem,      // the system refused `step` ("open", "stat" or "read") with `error`
    kNotRegular,  // neither a regular file nor a folder, and streams were not asked for
    kTooLarge,    // more than the limit
  };
  Cause cause;
  std::string_view step = {};
  int error = 0;  // an errno value
};

// The whole content of the file at `path`, at most `limit` bytes. The file is
// opened without waiting for a writer and checked once open, so the file
// checked is the file read. A regular file larger than the limit is refused
// before it is read, and one that grew past it while being read is refused
// too. A folder fails as its read would ("read", EISDIR). Anything else (a
// FIFO, a device) is refused as not regular, unless `streams`: then it is
// read as it fills, and one byte past the limit is refused, so that an
// endless source such as /dev/zero ends.
std::expected<std::string, ReadFailure> ReadBounded(const std::string& path, size_t limit,
                                                    bool streams);

}  // namespace sdk
