// Reading a line from the terminal without echo, for passwords: the
// terminal's mode is saved and restored around the read, and an interrupt or
// termination signal meanwhile cannot leave the terminal silent.
#pragma once

#include <string>

#include "sdk/common/error.h"

namespace sdk::terminal {

// One line from the terminal `tty` with echo off, untrimmed and without its
// line feed. The end of the input after some text gives that text; at the
// start of a line it is the error "EOF". An interrupt or termination signal
// during the read restores the terminal's mode and ends the process with
// status 2. A failure to read or change the terminal's mode is an error.
sdk::Result<std::string> ReadHiddenLine(int tty);

}  // namespace sdk::terminal
