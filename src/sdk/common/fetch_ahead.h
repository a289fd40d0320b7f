// Fetching ahead of a consumer that takes results strictly in order: items
// 0..n-1 are fetched by a few worker threads, at most a window of items
// ahead of the one the consumer waits for, so that the consumer's order and
// output stay those of a one-by-one walk while the waiting overlaps.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sdk {

template <class T>
class FetchAhead {
 public:
  // `fetch(index, worker)` produces item `index` on worker `worker` (0 to
  // workers-1, so that each worker can use a client of its own). At most
  // `window` items past the last one taken are fetched or held.
  FetchAhead(size_t count, size_t workers, size_t window,
             std::function<T(size_t index, size_t worker)> fetch)
      : count_(count), window_(window < 1 ? 1 : window), fetch_(std::move(fetch)) {
    for (size_t w = 0; w < workers; ++w) threads_.emplace_back([this, w] { work(w); });
  }
  ~FetchAhead() {
    Stop();
    for (auto& thread : threads_) thread.join();
  }
  FetchAhead(const FetchAhead&) = delete;
  FetchAhead& operator=(const FetchAhead&) = delete;

  // Waits for item `index` and hands it over; items must be taken in order.
  T Take(size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return results_.count(index) > 0; });
    T item = std::move(results_.at(index));
    results_.erase(index);
    taken_ = index + 1;
    changed_.notify_all();
    return item;
  }

  // No fetch starts after this; those under way finish.
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  void work(size_t worker) {
    for (;;) {
      size_t index;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock,
                      [&] { return stopped_ || next_ >= count_ || next_ < taken_ + window_; });
        if (stopped_ || next_ >= count_) return;
        index = next_++;
      }
      T item = fetch_(index, worker);
      std::lock_guard lock(mutex_);
      results_.emplace(index, std::move(item));
      changed_.notify_all();
    }
  }

  const size_t count_;
  const size_t window_;
  std::function<T(size_t, size_t)> fetch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<size_t, T> results_;
  size_t next_ = 0;
  size_t taken_ = 0;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace sdk
