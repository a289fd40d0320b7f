// Fetching side by side, ahead of a consumer that takes the results strictly
// in order: the one place where this program sends requests from more than
// one thread. Items 0..count-1 are fetched by `width` worker threads, at most
// twice the width past the item the consumer waits for, so that the
// consumer's output is that of a one-by-one walk while the waiting overlaps.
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
#include "sdk/trace/logger.h"

namespace plugin::client {

template <class T>
class FetchAhead {
 public:
  using Fetch = std::function<T(size_t index)>;
  // `worker(cancelled)` is called here, on the owner's thread, once per
  // worker, and gives that worker's fetch; the flag turns true when the
  // owner stops (a worker's clients abandon their exchanges then, see
  // PlatformClient::Worker).
  FetchAhead(size_t count, size_t width, const std::function<Fetch(Cancel)>& worker)
      : count_(count), window_(2 * (width < 1 ? 1 : width)) {
    std::vector<Fetch> fetches;
    for (size_t w = 0; w < width; ++w) fetches.push_back(worker(cancelled_));
    for (Fetch& fetch : fetches) {
      threads_.emplace_back([this, fetch = std::move(fetch)] { work(fetch); });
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
  };

  void work(const Fetch& fetch) {
    for (;;) {
      size_t index;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock,
                      [&] { return stopped_ || next_ >= count_ || next_ < taken_ + window_; });
        if (stopped_ || next_ >= count_) return;
        index = next_++;
      }
      sdk::trace::HeldTrace trace;
      T item = fetch(index);
      std::lock_guard lock(mutex_);
      results_.emplace(index, Held{std::move(item), trace.Take()});
      changed_.notify_all();
    }
  }

  static void writeTrace(const std::string& text) {
    if (!text.empty()) sdk::trace::Logger().Print(text);
  }

  const size_t count_;
  const size_t window_;
  const std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<size_t, Held> results_;
  size_t next_ = 0;
  size_t taken_ = 0;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace plugin::client
