/*
 * Checks that Background runs jobs off the caller's thread, tracks Busy from Start to Wait, and
 * lets a job under way finish before its destructor returns.
 */
#include "sdk/common/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace sdk {
namespace {

TEST(Background, RunsEachJobOnItsOwnThreadAndHandsItsResultOver) {
  Background<std::string> worker;
  EXPECT_FALSE(worker.Busy());
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 3; ++i) {
    worker.Start([i, caller] {
      return std::string(std::this_thread::get_id() == caller ? "same" : "other") +
             std::to_string(i);
    });
    EXPECT_TRUE(worker.Busy());
    EXPECT_EQ(worker.Wait(), "other" + std::to_string(i));
    EXPECT_FALSE(worker.Busy());
  }
}

TEST(Background, EndsAfterTheJobUnderWay) {
  std::atomic<bool> finished{false};
  {
    Background<int> worker;
    // The result is left untaken on purpose: the inner scope ends at once, so only the
    // destructor's join can make finished true by the check below.
    worker.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
      return 1;
    });
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace sdk
