// A peer process for tests (openssl s_server, a proxy, the sandbox): started
// with arguments, its standard output read line by line until it says it is
// ready, stopped (SIGTERM, then SIGKILL) when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class BackgroundProcess {
 public:
  // Starts `path` (looked up in PATH when it has no slash) with `args`; the
  // child inherits the environment. Standard error goes to standard output
  // when `merge_stderr` is true, else to /dev/null.
  BackgroundProcess(const std::string& path, const std::vector<std::string>& args,
                    bool merge_stderr = true);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Reads lines until one satisfies `ready` and returns it; nothing when the
  // process ends or `timeout` passes first.
  std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& ready,
                                         std::chrono::milliseconds timeout);
  // Everything read so far.
  const std::string& Output() const { return output_; }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Stop();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
  size_t consumed_ = 0;
};

// True when `program` is found in PATH.
bool HaveProgram(const std::string& program);

}  // namespace testsupport
