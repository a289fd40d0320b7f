// Fetching side by side, ahead of a consumer that takes the results strictly
// in order: the one place where this program sends requests from more than
// one thread. Items 0..count-1 are fetched by worker threads, at most
// `width` of them sending at a time, so that the consumer's output is that
// of a one-by-one walk while the waiting overlaps. At width 1 (or for one
// item) there is no thread: each item is fetched on the consumer's thread
// when it is asked for.
//
// How far ahead: at most twice the width past the item the consumer waits
// for. While a worker waits to send a request again (a passing fault, see
// sdk/http/retry.h), that is no limit: the others go on with later items,
// as long as the results fetched and not yet taken hold less than
// kHeldBeyondWindow bytes (the answers' bodies as received and what the
// workers traced). A waiting worker does not hold a sending place: one of
// `width` spare workers takes it meanwhile, and the waiting one sends its
// request again as soon as a place is free.
//
// Threads: the owner (the consumer) calls Next and Stop, from one thread;
// each worker calls only its own fetch, and sends through clients of its
// own. What a worker traces is held (see sdk::trace::HeldTrace) and written
// when the consumer takes the item, so the trace too reads in the
// consumer's order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/client/client.h"
#include "sdk/http/exchange.h"
#include "sdk/http/retry.h"
#include "sdk/trace/logger.h"

namespace plugin::client {

// What the results fetched beyond the window may hold while a worker waits.
inline constexpr size_t kHeldBeyondWindow = size_t(16) << 20;

template <class T>
class FetchAhead {
 public:
  using Fetch = std::function<T(size_t index)>;
  // `worker(cancel)` is called here, on the owner's thread, once per worker
  // (twice the width: the spares too), and gives that worker's fetch. Its
  // clients' network transports join `cancel`, and are abandoned when the
  // owner stops (see PlatformClient::Worker). At width 1 it is called once,
  // with a null `cancel`: the fetch runs on the owner's thread, where the
  // owner's own connections serve.
  FetchAhead(size_t count, size_t width, const std::function<Fetch(Cancel)>& worker)
      : count_(count),
        width_(std::max<size_t>(1, std::min(width, count))),
        window_(2 * width_),
        cancel_(width_ > 1 ? std::make_shared<sdk::http::Abandonment>() : nullptr) {
    if (width_ == 1) {
      inline_ = worker(nullptr);
      return;
    }
    std::vector<Fetch> fetches;
    for (size_t w = 0; w < 2 * width_; ++w) fetches.push_back(worker(cancel_));
    for (size_t w = 0; w < fetches.size(); ++w) {
      threads_.emplace_back([this, w, fetch = std::move(fetches[w])] { work(w, fetch); });
    }
  }
  // Stops, waits for the workers, and writes what they traced for items
  // never taken, so that the trace still shows every request sent.
  ~FetchAhead() {
    Stop();
    for (auto& thread : threads_) thread.join();
    for (auto& [index, held] : results_) writeTrace(held.trace);
  }
  FetchAhead(const FetchAhead&) = delete;
  FetchAhead& operator=(const FetchAhead&) = delete;

  // The next item, in order, once it is fetched; nothing once every item
  // was handed over, or after Stop (at once, without waiting).
  std::optional<T> Next() {
    if (inline_) {
      if (stopped_ || taken_ >= count_) return std::nullopt;
      return inline_(taken_++);
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || taken_ >= count_ || results_.count(taken_) > 0; });
    if (stopped_ || taken_ >= count_) return std::nullopt;
    Held held = std::move(results_.at(taken_));
    results_.erase(taken_);
    held_bytes_ -= held.bytes;
    ++taken_;
    changed_.notify_all();
    lock.unlock();
    writeTrace(held.trace);
    return std::move(held.item);
  }
  // How many items were handed over: the index of the next one.
  size_t Handed() const { return taken_; }

  // No fetch starts after this, and the exchanges under way are abandoned
  // at once.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      changed_.notify_all();
    }
    if (cancel_) cancel_->Abandon();
  }

 private:
  struct Held {
    T item;
    std::string trace;
    size_t bytes = 0;
  };

  // One worker's view of its own retries: a wait gives up its sending
  // place, the request sent again takes one back first.
  class Watcher final : public sdk::http::RetryWatcher {
   public:
    explicit Watcher(FetchAhead& owner) : owner_(owner) {}
    void Answered(size_t bytes) override { received += bytes; }
    void Waiting(const sdk::http::RetryWait&) override {
      std::lock_guard lock(owner_.mutex_);
      --owner_.sending_;
      ++owner_.waiting_;
      owner_.changed_.notify_all();
    }
    void Resuming() override {
      std::unique_lock lock(owner_.mutex_);
      --owner_.waiting_;
      ++owner_.resuming_;
      owner_.changed_.wait(lock,
                           [&] { return owner_.stopped_ || owner_.sending_ < owner_.width_; });
      --owner_.resuming_;
      ++owner_.sending_;
    }
    void Done(bool) override {}
    size_t received = 0;

   private:
    FetchAhead& owner_;
  };

  // Whether worker `w` may start the next item (under the lock).
  bool mayStart(size_t w) const {
    // The spares only stand in for workers that wait.
    if (w >= width_ && waiting_ == 0) return false;
    if (sending_ + resuming_ >= width_) return false;
    if (next_ < taken_ + window_) return true;
    return waiting_ > 0 && held_bytes_ < kHeldBeyondWindow;
  }

  void work(size_t w, const Fetch& fetch) {
    Watcher watcher(*this);
    sdk::http::ThreadRetryWatcher watching(&watcher);
    for (;;) {
      size_t index;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || next_ >= count_ || mayStart(w); });
        if (stopped_ || next_ >= count_) return;
        index = next_++;
        ++sending_;
      }
      sdk::trace::HeldTrace trace;
      watcher.received = 0;
      T item = fetch(index);
      std::string traced = trace.Take();
      std::lock_guard lock(mutex_);
      --sending_;
      const size_t bytes = watcher.received + traced.size();
      held_bytes_ += bytes;
      results_.emplace(index, Held{std::move(item), std::move(traced), bytes});
      changed_.notify_all();
    }
  }

  static void writeTrace(const std::string& text) {
    if (!text.empty()) sdk::trace::Logger().Print(text);
  }

  const size_t count_;
  const size_t width_;
  const size_t window_;
  const Cancel cancel_;  // null at width 1
  Fetch inline_;         // the one fetch at width 1
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<size_t, Held> results_;
  size_t held_bytes_ = 0;
  size_t next_ = 0;
  size_t taken_ = 0;  // items handed over
  // Workers sending (a fetch under way and not waiting), waiting to send
  // again, and waiting for a place to send again.
  size_t sending_ = 0;
  size_t waiting_ = 0;
  size_t resuming_ = 0;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace plugin::client
