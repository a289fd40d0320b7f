// Runs the built executable as the host would: given arguments, a clean
// environment, piped standard input; collects standard output, standard error
// and the exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

struct ProcessOptions {
  // The whole environment of the child (nothing is inherited).
  std::map<std::string, std::string> env;
  std::string input;         // written to standard input, which is then closed
  int timeout_seconds = 30;  // the child is killed after this long
};

ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         const ProcessOptions& options);

}  // namespace testsupport
