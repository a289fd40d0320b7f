/*
 * Drives FetchChain through its whole life: following keys in order, ending at a key already seen,
 * and cancelling a blocked fetch on a restart or on destruction. The tests act as the consumer,
 * while the fetch and next_key callbacks run on the chain's worker thread. Stuck stands in for a
 * blocked exchange and records the cancel calls.
 */
#include "sdk/common/fetch_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdk {
namespace {

// Items are their keys; "p3" names "p4" up to `last`, which names none.
std::string nextOf(const std::string& key, int last) {
  int n = std::stoi(key.substr(1));
  return n < last ? "p" + std::to_string(n + 1) : "";
}

void noCancel(bool) {}

TEST(FetchChain, FollowsTheChainInOrderWithinTheWindow) {
  std::atomic<int> fetched{0}, taken{0};
  std::atomic<bool> beyond_window{false};
  const auto consumer = std::this_thread::get_id();
  std::atomic<bool> on_consumer_thread{false};
  FetchChain<std::string> chain(
      3,
      [&](const std::string& key) {
        // The worker starts a fetch with at most 2 of the 3 places filled, and one more item may
        // have left the chain without being counted in taken yet. The difference can thus reach 3,
        // but not 4.
        if (fetched.load() - taken.load() > 3) beyond_window = true;
        if (std::this_thread::get_id() == consumer) on_consumer_thread = true;
        ++fetched;
        return key;
      },
      [](const std::string& item) { return nextOf(item, 40); }, noCancel);
  chain.Start("p1");
  for (int i = 1; i <= 40; ++i) {
    auto link = chain.Take();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->item, "p" + std::to_string(i));
    EXPECT_EQ(link->next, nextOf(link->item, 40));
    ++taken;
    // A pause now and then lets the worker fill the window and run into its limit.
    if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(chain.Take()) << "the chain ended with p40";
  EXPECT_EQ(fetched, 40);
  EXPECT_FALSE(beyond_window);
  EXPECT_FALSE(on_consumer_thread);
}

TEST(FetchChain, AKeyFetchedBeforeEndsTheChain) {
  // A plain int will do: the test reads it after a Take that follows the last fetch, and the
  // chain's mutex orders the two.
  int fetches = 0;  // only the worker counts
  FetchChain<std::string> chain(
      2,
      [&](const std::string& key) {
        ++fetches;
        return key;
      },
      [](const std::string& item) {
        // a and b name each other, c names a, and e names d.
        return std::string(item == "a" ? "b" : item == "e" ? "d" : "a");
      },
      noCancel);
  chain.Start("a");
  auto a = chain.Take();
  auto b = chain.Take();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->next, "b");
  // The repeated key is cleared in the link itself, so the consumer sees the end already with b's
  // item.
  EXPECT_EQ(b->next, "") << "b names a again";
  EXPECT_FALSE(chain.Take());
  // A chain started later remembers what the earlier ones fetched.
  chain.Start("c");
  auto c = chain.Take();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->next, "") << "c names a, fetched before";
  EXPECT_EQ(fetches, 3);
  // So does a key the consumer fetched itself.
  chain.MarkFetched("d");
  // d is marked but never fetched, so only e adds to the count, which goes from 3 to 4.
  chain.Start("e");
  auto e = chain.Take();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->next, "") << "e names d, fetched by the consumer";
  EXPECT_FALSE(chain.Take());
  EXPECT_EQ(fetches, 4);
}

// A fetch that only ends when cancelled, as an exchange with a server that
// never answers.
struct Stuck {
  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
  bool entered = false;
  std::vector<bool> calls;  // the cancel calls, in order

  void cancel(bool on) {
    std::lock_guard lock(mutex);
    // The chain withdraws the cancel only after the fetch has returned, so wait cannot miss the
    // true.
    cancelled = on;
    calls.push_back(on);
    changed.notify_all();
  }
  std::string wait(const std::string& key) {
    std::unique_lock lock(mutex);
    // Stays set from the first wait on, so waitEntered also returns when it is called late.
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return cancelled; });
    return key + " (cancelled)";
  }
  void waitEntered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered; });
  }
};

TEST(FetchChain, AnotherStartCancelsTheFetchUnderWay) {
  Stuck stuck;
  FetchChain<std::string> chain(
      1, [&](const std::string& key) { return key == "hang" ? stuck.wait(key) : key; },
      [](const std::string& item) { return item == "start" ? std::string("hang") : std::string(); },
      [&](bool on) { stuck.cancel(on); });
  chain.Start("start");
  // With a window of 1, the worker goes on to "hang" only once this item is taken.
  auto first = chain.Take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->next, "hang");
  // The worker is now stuck on "hang"; the consumer wants another page.
  stuck.waitEntered();
  chain.Start("other");
  // Read without the lock, as the chain makes its cancel calls on the thread that calls Start,
  // which is this one. The first Start found no fetch under way and added none.
  EXPECT_EQ(stuck.calls, (std::vector<bool>{true, false}));
  auto other = chain.Take();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->item, "other") << "the cancelled fetch's item is dropped";
  EXPECT_EQ(other->next, "");
}

TEST(FetchChain, EndsWithoutWaitingForAFetchThatNeverEnds) {
  // Declared before the chain so that it outlives it: the destructor still calls cancel, and the
  // calls are checked afterwards.
  Stuck stuck;
  {
    FetchChain<std::string> chain(
        1, [&](const std::string& key) { return stuck.wait(key); },
        [](const std::string&) { return std::string(); }, [&](bool on) { stuck.cancel(on); });
    chain.Start("hang");
    stuck.waitEntered();
  }
  EXPECT_EQ(stuck.calls, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace sdk
