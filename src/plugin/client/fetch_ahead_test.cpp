#include "plugin/client/fetch_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdk/http/retry.h"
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
      EXPECT_EQ(ahead.Next(), static_cast<int>(i * 3));
      taken = i + 1;
    }
  }
  EXPECT_FALSE(beyond_window);
  // Three, and three spares that stand in for waiting ones.
  EXPECT_EQ(workers.load(), 6);
}

// Answers from a script after a millisecond: 503 until `busy` is spent,
// then `body`. Counts the exchanges under way in `sending`, the most of
// them in `most`.
class Scripted final : public sdk::http::Transport {
 public:
  Scripted(int busy, size_t body, std::atomic<int>& sending, std::atomic<int>& most)
      : busy_(busy), body_(body, 'x'), sending_(sending), most_(most) {}
  sdk::Result<sdk::http::Response> RoundTrip(const sdk::http::Request&) override {
    int now = ++sending_;
    for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sdk::http::Response r;
    r.status_code = busy_-- > 0 ? 503 : 200;
    if (r.status_code == 200) r.body = body_;
    --sending_;
    return r;
  }

 private:
  int busy_;
  std::string body_;
  std::atomic<int>& sending_;
  std::atomic<int>& most_;
};

// The item the consumer waits for waits for a retry: the other workers go
// on past the window, in order, until the results they hold reach the
// bound; the waiting worker's place is taken meanwhile.
TEST(FetchAhead, AWaitingHeadDoesNotStopTheOthers) {
  struct Case {
    const char* name;
    size_t body;
    size_t least, most;  // items fetched while item 0 waits
  };
  const Case cases[] = {
      {.name = "small answers: far past the window", .body = 100, .least = 150, .most = 200},
      {.name = "1 MiB answers: up to the bound",
       .body = size_t(1) << 20,
       .least = 16,
       .most = 16 + 2 * 4 + 2 * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<size_t> fetched{0};
    std::atomic<size_t> fetched_during_wait{0};
    std::atomic<int> most_sending{0}, sending{0};
    {
      Ahead ahead(200, 4, [&](Cancel) -> Ahead::Fetch {
        return [&](size_t index) {
          sdk::http::RetryingTransport retrying(
              std::make_shared<Scripted>(index == 0 ? 1 : 0, c.body, sending, most_sending),
              {.backoff = std::chrono::milliseconds(1),
               // Item 0's wait lasts until the others can go no further.
               .sleep = [&](std::chrono::milliseconds) {
                 size_t before = 0;
                 do {
                   before = fetched.load();
                   std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 } while (fetched.load() != before);
                 fetched_during_wait = fetched.load();
               }});
          auto answer = retrying.RoundTrip({"GET", "http://127.0.0.1:1/x", {}, ""});
          ++fetched;
          return answer ? static_cast<int>(index * 3 + answer->status_code) : -1;
        };
      });
      for (size_t i = 0; i < 200; ++i) EXPECT_EQ(ahead.Next(), static_cast<int>(i * 3 + 200));
    }
    EXPECT_GE(fetched_during_wait.load(), c.least);
    EXPECT_LE(fetched_during_wait.load(), c.most);
    // Never more than the width sending at a time.
    EXPECT_LE(most_sending.load(), 4);
  }
}

// The threads of this process.
size_t threadsNow() {
  auto task = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(task), end(task)));
}

// At width 1, or for one item, no thread is started: the one worker's fetch
// (made without a Cancel) runs on the owner's thread, each item only when it
// is asked for.
TEST(FetchAhead, OneWideFetchesOnTheOwnersThread) {
  struct Case {
    size_t count, width;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {2, 1}, {7, 1}, {1, 8}};
  const auto owner = std::this_thread::get_id();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " items at width " + std::to_string(c.width));
    const size_t threads = threadsNow();
    int workers = 0;
    bool given_cancel = false, elsewhere = false;
    std::vector<size_t> fetched;
    {
      Ahead ahead(c.count, c.width, [&](Cancel cancel) -> Ahead::Fetch {
        ++workers;
        given_cancel |= cancel != nullptr;
        return [&](size_t index) {
          elsewhere |= std::this_thread::get_id() != owner;
          fetched.push_back(index);
          return static_cast<int>(index * 3);
        };
      });
      EXPECT_EQ(threadsNow(), threads);
      for (size_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(fetched.size(), i);
        EXPECT_EQ(ahead.Next(), static_cast<int>(i * 3));
      }
      EXPECT_EQ(ahead.Next(), std::nullopt);
      EXPECT_EQ(threadsNow(), threads);
    }
    EXPECT_EQ(workers, 1);
    EXPECT_FALSE(given_cancel);
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(fetched.size(), c.count);
  }
}

// Next hands nothing over after Stop, at once, although the item after the
// one taken is still being fetched (and never will be at width 1); nor once
// every item was handed over.
TEST(FetchAhead, NextGivesNothingAfterStopOrTheLastItem) {
  for (size_t width : {1, 3}) {
    SCOPED_TRACE("width " + std::to_string(width));
    std::atomic<bool> release{false};
    auto fetches = [&](Cancel) -> Ahead::Fetch {
      return [&](size_t index) {
        // Only the first item of ten is ever ready before the end.
        while (index > 0 && !release.load()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return static_cast<int>(index);
      };
    };
    {
      Ahead ahead(10, width, fetches);
      EXPECT_EQ(ahead.Next(), 0);
      ahead.Stop();
      EXPECT_EQ(ahead.Next(), std::nullopt);
      EXPECT_EQ(ahead.Next(), std::nullopt);
      release = true;
    }
    Ahead all(1, width, fetches);
    EXPECT_EQ(all.Next(), 0);
    EXPECT_EQ(all.Next(), std::nullopt);
  }
}

// A stop starts nothing new and abandons the workers' transports, so that
// what is under way ends at once.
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
          while (!cancelled->Abandoned()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          saw_cancel = true;
        }
        return static_cast<int>(index);
      };
    });
    EXPECT_EQ(ahead.Next(), 0);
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
      ahead.Next();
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
