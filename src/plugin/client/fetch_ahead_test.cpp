#include "plugin/client/fetch_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

#include "sdk/trace/logger.h"

namespace plugin::client {
namespace {

using Ahead = FetchAhead<int>;

TEST(FetchAhead, ResultsInOrderWithinTheWindow) {
  std::atomic<size_t> taken{0};
  std::atomic<bool> beyond_window{false};
  std::atomic<int> workers{0};
  {
    // Three workers: at most six items past the one taken.
    Ahead ahead(100, 3, [&](Cancel) -> Ahead::Fetch {
      ++workers;
      return [&](size_t index) {
        if (index > taken.load() + 6) beyond_window = true;
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (index % 7)));
        return static_cast<int>(index * 3);
      };
    });
    for (size_t i = 0; i < 100; ++i) {
      EXPECT_EQ(ahead.Take(i), static_cast<int>(i * 3));
      taken = i + 1;
    }
  }
  EXPECT_FALSE(beyond_window);
  EXPECT_EQ(workers.load(), 3);
}

// A stop starts nothing new and raises the flag the workers' clients watch,
// so that what is under way ends at once.
TEST(FetchAhead, StopStartsNothingNewAndAbandonsWhatIsUnderWay) {
  std::atomic<int> started{0};
  std::atomic<bool> saw_cancel{false};
  {
    Ahead ahead(1000, 2, [&](Cancel cancelled) -> Ahead::Fetch {
      return [&, cancelled](size_t index) {
        ++started;
        // Item 0 is handed over only once another item is under way, so
        // that the stop below has something to abandon.
        while (index == 0 && started.load() < 2) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (index > 0) {
          // An exchange that only a cancel ends.
          while (!cancelled->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          saw_cancel = true;
        }
        return static_cast<int>(index);
      };
    });
    EXPECT_EQ(ahead.Take(0), 0);
    ahead.Stop();
  }
  EXPECT_TRUE(saw_cancel);
  // The one taken and at most a window past it, never the rest.
  EXPECT_LE(started.load(), 1 + 4);
}

// What the workers trace is written when the item is taken, in the order of
// the items, whatever order the workers finished in; what was fetched and
// never taken is written when the fetching ends.
TEST(FetchAhead, TraceReadsInTheOrderItemsAreTaken) {
  struct Collect final : sdk::trace::Printer {
    void Print(std::string_view text) override {
      std::lock_guard lock(mutex);
      lines.emplace_back(text);
    }
    void Println(std::string_view text) override { Print(text); }
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  auto owned = std::make_unique<Collect>();
  Collect* trace = owned.get();
  sdk::trace::SetLogger(std::move(owned));
  {
    Ahead ahead(4, 4, [&](Cancel) -> Ahead::Fetch {
      return [](size_t index) {
        // Later items finish first.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (4 - index)));
        sdk::trace::Logger().Print("item " + std::to_string(index));
        return static_cast<int>(index);
      };
    });
    sdk::trace::Logger().Print("start");
    for (size_t i = 0; i < 3; ++i) {
      ahead.Take(i);
      sdk::trace::Logger().Print("took " + std::to_string(i));
    }
  }
  std::vector<std::string> lines = trace->lines;
  sdk::trace::SetLogger(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"start", "item 0\n", "took 0", "item 1\n", "took 1",
                                             "item 2\n", "took 2", "item 3\n"}));
}

}  // namespace
}  // namespace plugin::client
