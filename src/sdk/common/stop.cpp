/*
 * Ends the process in a fixed order: flush hooks, message, exit. The hooks sit in a fixed array of
 * atomics, so a stop on one thread can walk them without a lock while another thread registers.
 * The terminate handler leads an uncaught allocation failure into the same path.
 */
#include "sdk/common/stop.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

namespace sdk {
namespace {

constexpr size_t kMaxHooks = 8;

// Slots are claimed with a counter and then filled; a stop that races a
// registration skips a slot that is not filled yet.
std::array<std::atomic<FlushHook>, kMaxHooks> g_hooks{};
// Counts claims, not stored hooks, and can pass kMaxHooks; each loop over the slots therefore
// checks both bounds.
std::atomic<size_t> g_hook_count{0};

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A short write is not an error: the loop goes on with the bytes left.
    if (n <= 0) return;  // nothing more can be told
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string& outOfMemoryMessage() {
  static std::string message;
  return message;
}

[[noreturn]] void onTerminate() {
  if (std::exception_ptr failure = std::current_exception()) {
    try {
      // Rethrown only to learn its type; anything but bad_alloc falls through to abort.
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      StopProcess(1, outOfMemoryMessage());
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

void StopOnOutOfMemory(std::string message) {
  outOfMemoryMessage() = std::move(message);
  std::set_terminate(onTerminate);
}

void RegisterFlushHook(FlushHook hook) {
  if (hook == nullptr) return;
  size_t count = g_hook_count.load();
  for (size_t i = 0; i < count && i < kMaxHooks; ++i) {
    if (g_hooks[i].load() == hook) return;
  }
  // Each caller gets a slot of its own; a ninth hook gets slot 8 and is dropped.
  size_t slot = g_hook_count.fetch_add(1);
  if (slot < kMaxHooks) g_hooks[slot].store(hook);
}

void FlushOutput() {
  size_t count = g_hook_count.load();
  for (size_t i = 0; i < count && i < kMaxHooks; ++i) {
    if (FlushHook hook = g_hooks[i].load()) hook();
  }
}

void StopProcess(int status, std::string_view message) {
  FlushOutput();
  std::string line(message);
  line.push_back('\n');
  writeAll(STDERR_FILENO, line);
  std::_Exit(status);
}

}  // namespace sdk
