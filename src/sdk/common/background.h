// One thread of its own that runs one job at a time, so that its owner can
// go on with something else meanwhile: Start hands it a job, Wait takes the
// job's result. The thread starts with the first job and ends with the
// object, which first waits for a job under way.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace sdk {

template <class T>
class Background {
 public:
  Background() = default;
  ~Background() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Starts `job`; the previous one's result must have been taken.
  void Start(std::function<T()> job) {
    {
      std::lock_guard lock(mutex_);
      job_ = std::move(job);
      busy_ = true;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    changed_.notify_all();
  }

  // Whether a job was started and its result not yet taken.
  bool Busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
  }

  // Waits for the job started last and hands over its result.
  T Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return result_.has_value(); });
    T result = std::move(*result_);
    result_.reset();
    busy_ = false;
    return result;
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || job_.has_value(); });
      if (!job_) return;
      auto job = std::move(*job_);
      job_.reset();
      lock.unlock();
      T result = job();
      lock.lock();
      result_ = std::move(result);
      changed_.notify_all();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::optional<std::function<T()>> job_;
  std::optional<T> result_;
  bool busy_ = false;
  bool quit_ = false;
};

}  // namespace sdk
