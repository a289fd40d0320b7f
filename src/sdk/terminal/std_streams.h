// The process's standard output and standard error as C++ streams writing
// straight to file descriptors 1 and 2. Unlike std::cout and std::cerr they
// need no iostream set-up when the process starts.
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

// Makes sure the standard descriptors 0, 1 and 2 are open, opening the null
// device on any that is closed: a file the process opens later must not take
// one of their numbers and receive what is meant for the terminal. A closed
// standard output counts as a failed write (EBADF). Called first thing in a
// run.
void OpenStandardDescriptors();

// Writes out what StdOut holds and returns the first error that a write to
// standard output met in this run (an errno value), or 0 when all of it was
// written.
int FinishStdOut();

}  // namespace sdk::terminal
