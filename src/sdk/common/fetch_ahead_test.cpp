/*
 * Runs FetchAhead with several workers and checks the order of results, the window limit and the
 * effect of Stop. The fetch callbacks run on worker threads, so what they record is atomic or
 * under a mutex.
 */
#include "sdk/common/fetch_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>

namespace sdk {
namespace {

TEST(FetchAhead, ResultsInOrderWithinTheWindow) {
  std::atomic<size_t> highest_started{0};
  std::atomic<size_t> taken{0};
  std::atomic<bool> beyond_window{false};
  std::mutex workers_mutex;
  std::set<size_t> workers_seen;
  {
    FetchAhead<int> ahead(100, 4, 6, [&](size_t index, size_t worker) {
      // The consumer counts an item as taken just after Take returns it.
      if (index > taken.load() + 6) beyond_window = true;
      {
        std::lock_guard lock(workers_mutex);
        workers_seen.insert(worker);
      }
      size_t seen = highest_started.load();
      while (index > seen && !highest_started.compare_exchange_weak(seen, index)) {
      }
      // Uneven delays of 0 to 600 microseconds let later items finish before earlier ones, so that
      // Take has to restore the order.
      std::this_thread::sleep_for(std::chrono::microseconds(100 * (index % 7)));
      return static_cast<int>(index * 3);
    });
    for (size_t i = 0; i < 100; ++i) {
      EXPECT_EQ(ahead.Take(i), static_cast<int>(i * 3));
      taken = i + 1;
    }
  }
  EXPECT_FALSE(beyond_window);
  // Only the range is checked, since nothing guarantees that each worker gets an item.
  for (size_t w : workers_seen) EXPECT_LT(w, 4u);
}

TEST(FetchAhead, StopStartsNothingNew) {
  std::atomic<int> started{0};
  {
    FetchAhead<int> ahead(1000, 3, 4, [&](size_t index, size_t) {
      ++started;
      return static_cast<int>(index);
    });
    EXPECT_EQ(ahead.Take(0), 0);
    ahead.Stop();
    // Gives the workers time to start further fetches, should Stop not hold them back.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The one taken and at most a window past it, never the rest.
  EXPECT_LE(started.load(), 1 + 4);
}

}  // namespace
}  // namespace sdk
