// The process's standard output and standard error as C++ streams writing
// straight to file descriptors 1 and 2. Unlike std::cout and std::cerr they
// need no iostream set-up when the process starts, so runs that print through
// other means (the metadata request) do not pay for it.
#pragma once

#include <ostream>

namespace sdk::terminal {

// Buffered; written out by flush(), when the buffer fills, at the end of each
// line when standard output is a terminal, when the process ends normally,
// and through sdk::FlushOutput (from any thread): before anything goes to
// standard error, before each HTTP exchange, and by sdk::StopProcess before
// its message.
std::ostream& StdOut();
// Unbuffered: every output operation is written at once.
std::ostream& StdErr();

}  // namespace sdk::terminal
