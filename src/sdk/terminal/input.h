// The input side of the terminal: a byte source that prompts read one byte at
// a time, over a file descriptor (standard input) or over text (tests).
#pragma once

#include <optional>
#include <string>

#include "sdk/common/error.h"

namespace sdk::terminal {

// Prompts read answers one byte at a time so that nothing past the line feed
// of an answer is consumed: a later prompt of the same process sees the rest.
class Input {
 public:
  virtual ~Input() = default;
  // The next byte; std::nullopt at the end of the input; an error when the
  // read fails.
  virtual sdk::Result<std::optional<char>> ReadByte() = 0;
  // The file descriptor behind this input, or -1 when there is none.
  virtual int Fd() const { return -1; }
};

// Reads a file descriptor it does not own, with one read(2) per byte.
class FdInput final : public Input {
 public:
  explicit FdInput(int fd) : fd_(fd) {}
  sdk::Result<std::optional<char>> ReadByte() override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
};

// Reads from text held in memory.
class StringInput final : public Input {
 public:
  explicit StringInput(std::string data) : data_(std::move(data)) {}
  sdk::Result<std::optional<char>> ReadByte() override;
  // The bytes not read yet.
  std::string Rest() const { return data_.substr(pos_); }

 private:
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace sdk::terminal
