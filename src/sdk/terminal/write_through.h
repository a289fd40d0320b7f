// The stream buffer under the streams of this room that must see every write
// as it is made (our standard streams, the UI's visible stream): it keeps no
// put area, so each output operation reaches Write whole and in one piece,
// and a flush reaches Flush.
#pragma once

#include <streambuf>
#include <string_view>

namespace sdk::terminal {

class WriteThroughBuf : public std::streambuf {
 protected:
  virtual void Write(std::string_view bytes) = 0;
  virtual void Flush() = 0;

  int_type overflow(int_type c) final {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    Write(std::string_view(&ch, 1));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) final {
    Write(std::string_view(s, static_cast<size_t>(n)));
    return n;
  }
  int sync() final {
    Flush();
    return 0;
  }
};

}  // namespace sdk::terminal
