/*
 * Starts a child process with its output on a pipe, hands that output out line by line, and ends
 * the child in two steps. The constructor leaves either both a process id and a pipe end, or
 * neither; the other methods test these two fields, so they can be called after a failed start and
 * Stop can be called twice. WaitForLine appends what it reads to one buffer and moves a mark past
 * each line it has tested, so a later call goes on where the last one stopped. The program search
 * is separate and touches no process.
 */
#include "tests/support/background.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace testsupport {

BackgroundProcess::BackgroundProcess(const std::string& path, const std::vector<std::string>& args,
                                     bool merge_stderr) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 1);
    if (merge_stderr) {
      dup2(fds[1], 2);
    } else {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
    }
    close(fds[0]);
    close(fds[1]);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    // These pointers borrow from `path` and `args`, which stay alive until `execvp` replaces the
    // process image.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(path.c_str(), argv.data());
    // Reached only if `execvp` failed. `_exit` skips the exit handlers and buffers copied from the
    // parent; the parent sees only an early end of output.
    _exit(127);
  }
  // The parent must drop its write end, or reading would never report the end of output after the
  // child exits.
  close(fds[1]);
  out_fd_ = fds[0];
  if (pid_ < 0) {
    close(out_fd_);
    out_fd_ = -1;
  }
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

void BackgroundProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Up to 100 tries 20 ms apart give the child about two seconds before SIGKILL.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(20000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  if (out_fd_ >= 0) {
    close(out_fd_);
    out_fd_ = -1;
  }
}

std::optional<std::string> BackgroundProcess::WaitForLine(
    const std::function<bool(const std::string&)>& ready, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Lines already read first.
    size_t newline;
    while ((newline = output_.find('\n', consumed_)) != std::string::npos) {
      std::string line = output_.substr(consumed_, newline - consumed_);
      consumed_ = newline + 1;
      if (ready(line)) return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[4096];
    ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    output_.append(buffer, static_cast<size_t>(n));
  }
}

bool HaveProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  size_t start = 0;
  // `<=` also tries the empty entry after a trailing colon, which means the current directory.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace testsupport
