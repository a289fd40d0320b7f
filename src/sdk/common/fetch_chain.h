// Fetching a chain ahead of its consumer, where each item names the next (a
// page of a list and the page after it): one worker thread fetches the items
// one after another, at most a window of them ahead of the consumer, which
// takes them in order. The worker goes on to the next item as soon as one is
// in, without waiting for the consumer to ask: the consumer's work on one
// item overlaps the fetching of the following ones, and on a busy machine
// neither thread waits for the other to be woken more than it must.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace sdk {

template <class T>
class FetchChain {
 public:
  // One item and the key the chain fetches after it (empty: none, the chain
  // ends there).
  struct Link {
    T item;
    std::string next;
  };

  // `fetch(key)` produces the item of `key`; `next_key(item)` names the key
  // after it (empty: the end). `cancel(true)` asks a fetch under way to give
  // up early, `cancel(false)` withdraws that before the next one starts. At
  // most `window` items are held that the consumer has not taken.
  FetchChain(size_t window, std::function<T(const std::string&)> fetch,
             std::function<std::string(const T&)> next_key, std::function<void(bool)> cancel)
      : window_(window < 1 ? 1 : window),
        fetch_(std::move(fetch)),
        next_key_(std::move(next_key)),
        cancel_(std::move(cancel)),
        thread_([this] { work(); }) {}
  ~FetchChain() {
    {
      std::unique_lock lock(mutex_);
      quit_ = true;
      dropLocked(lock);
    }
    thread_.join();
  }
  FetchChain(const FetchChain&) = delete;
  FetchChain& operator=(const FetchChain&) = delete;

  // Starts a chain at `key`, dropping the one under way: its fetch under
  // way is cancelled and waited for, and what it fetched and the consumer
  // did not take is discarded.
  void Start(std::string key) {
    std::unique_lock lock(mutex_);
    dropLocked(lock);
    seen_.insert(key);
    key_ = std::move(key);
    changed_.notify_all();
  }

  // Counts `key` as fetched, by the consumer itself: a chain that reaches it
  // ends there, as at any key fetched before.
  void MarkFetched(std::string key) {
    std::lock_guard lock(mutex_);
    seen_.insert(std::move(key));
  }

  // Waits for the chain's next item; none once the chain has ended. A key
  // fetched before, by this chain or an earlier one, ends it too, so that it
  // cannot loop; a consumer that wants that key again starts a chain there.
  std::optional<Link> Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !links_.empty() || (key_.empty() && !busy_); });
    if (links_.empty()) return std::nullopt;
    Link link = std::move(links_.front());
    links_.pop_front();
    // Room for the worker, told once the lock is free, so that it does not
    // wake only to wait for the lock.
    lock.unlock();
    changed_.notify_all();
    return link;
  }

 private:
  void dropLocked(std::unique_lock<std::mutex>& lock) {
    ++generation_;
    key_.clear();
    links_.clear();
    if (busy_) {
      cancel_(true);
      changed_.wait(lock, [&] { return !busy_; });
      cancel_(false);
    }
    changed_.notify_all();
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || (!key_.empty() && links_.size() < window_); });
      if (quit_) return;
      std::string key = std::move(key_);
      key_.clear();
      const unsigned long generation = generation_;
      busy_ = true;
      lock.unlock();
      T item = fetch_(key);
      std::string next = next_key_(item);
      lock.lock();
      busy_ = false;
      if (generation == generation_) {
        if (!next.empty() && !seen_.insert(next).second) next.clear();
        key_ = next;
        links_.push_back({std::move(item), std::move(next)});
      }
      // Told once the lock is free (see Take).
      lock.unlock();
      changed_.notify_all();
      lock.lock();
    }
  }

  const size_t window_;
  std::function<T(const std::string&)> fetch_;
  std::function<std::string(const T&)> next_key_;
  std::function<void(bool)> cancel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Link> links_;
  std::set<std::string> seen_;  // keys fetched, started at or marked, since construction
  std::string key_;             // to fetch next; empty: nothing
  unsigned long generation_ = 0;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace sdk
