// A gate that holds fake-server answers back until the test opens it: a
// route whose handler waits on it stands for a peer that never answers, so a
// test can show that the client does not wait for it.
//
//   auto gate = std::make_shared<testsupport::Gate>();
//   server.Handle("GET", "/stall", [gate](const auto&) { return gate->Hold({200, {}, "{}"}); });
//   ... the client gives up on /stall ...
//   EXPECT_EQ(gate->Answered(), 0);
//   gate->Open();
//
// Handlers hold a shared_ptr, so the gate outlives the server's threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/support/fake_server.h"

namespace testsupport {

class Gate {
 public:
  // Waits until the gate opens (at most `limit`, so a faulty test still
  // ends), then gives `reply`.
  Reply Hold(Reply reply, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    ++held_;
    opened_.wait_for(lock, limit, [&] { return open_; });
    ++answered_;
    return reply;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // Requests that reached the gate, and those it has let through.
  int Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  int Answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  int held_ = 0, answered_ = 0;
};

}  // namespace testsupport
