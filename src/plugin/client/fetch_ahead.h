// Fetching side by side, ahead of a consumer that takes the results strictly
// in order: the one place where this program sends requests from more than
// one thread. Items 0..count-1 are fetched by worker threads, at most
// `width` of them sending at a time, so that the consumer's output is that
// of a one-by-one walk while the waiting overlaps.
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
// Threads: the owner (the consumer) calls Take and Stop, from one thread;
// each worker calls only its own fetch. What a worker traces is held (see
// sdk::trace::HeldTrace) and written when the consumer takes the item, so
// the trace too reads in the consumer's order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/client/client.h"
#include "sdk/http/curl_transport.h"
#include "sdk/http/retry.h"
#include "sdk/trace/logger.h"

namespace plugin::client {

// What the results fetched beyond the window may hold while a worker waits.
inline constexpr size_t kHeldBeyondWindow = size_t(16) << 20;

template <class T>
class FetchAhead {
 public:
  using Fetch = std::function<T(size_t index)>;
  // `worker(cancelled)` is called here, on the owner's thread, once per
  // worker (twice the width: the spares too), and gives that worker's
  // fetch; the flag turns true when the owner stops (a worker's clients
  // abandon their exchanges then, see PlatformClient::Worker).
  FetchAhead(size_t count, size_t width, const std::function<Fetch(Cancel)>& worker)
      : count_(count), width_(width < 1 ? 1 : width), window_(2 * width_) {
    std::vector<Fetch> fetches;
    for (size_t w = 0; w < 2 * width_; ++w) fetches.push_back(worker(cancelled_));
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

  // Waits for item `index` and hands it over; items are taken in order.
  T Take(size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return results_.count(index) > 0; });
    Held held = std::move(results_.at(index));
    results_.erase(index);
    held_bytes_ -= held.bytes;
    taken_ = index + 1;
    changed_.notify_all();
    lock.unlock();
    writeTrace(held.trace);
    return std::move(held.item);
  }

  // No fetch starts after this, and the exchanges under way are abandoned
  // at once.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      cancelled_->store(true);
      changed_.notify_all();
    }
    sdk::http::AbandonExchanges(*cancelled_);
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
  const std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<size_t, Held> results_;
  size_t held_bytes_ = 0;
  size_t next_ = 0;
  size_t taken_ = 0;
  // Workers sending (a fetch under way and not waiting), waiting to send
  // again, and waiting for a place to send again.
  size_t sending_ = 0;
  size_t waiting_ = 0;
  size_t resuming_ = 0;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace plugin::client
