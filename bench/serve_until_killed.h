// The end of every benchmark server's main: listen on a free loopback port,
// write it to PORT_FILE for the script that started the server, and serve
// until killed.
#pragma once

#include <unistd.h>

#include <fstream>
#include <iostream>

#include "tools/loopback/server.h"

namespace bench {

inline int ServeUntilKilled(loopback::Server& server, const char* port_file, const char* name) {
  auto port = server.Listen(0);
  if (!port) {
    std::cerr << name << ": " << port.error().Text() << "\n";
    return 1;
  }
  std::ofstream(port_file) << *port << "\n";
  for (;;) ::pause();
}

}  // namespace bench
