// The one way the back end runs work beside the caller: an owned thread that ends when asked, and
// workers side by side where the first failure wins. Without a thread the work fails as a whole.

#include "core/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace selvor {
namespace {

// Blocks until `token` asks to stop, the way the owners' threads wait for work.
void wait_for_stop(std::stop_token token) {
  std::mutex mutex;
  std::condition_variable_any never_changed;
  std::unique_lock lock(mutex);
  never_changed.wait(lock, token, [] { return false; });
}

TEST(BackgroundThread, StopEndsTheWorkWaitingOnItsTokenAndWaitsForIt) {
  std::latch waiting(1);
  std::atomic<bool> ended{false};
  BackgroundThread thread;
  ASSERT_TRUE(thread.start([&](std::stop_token token) {
    waiting.count_down();
    wait_for_stop(token);
    ended = true;
  }));
  waiting.wait();
  EXPECT_TRUE(thread.running());
  EXPECT_FALSE(ended);
  thread.stop();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(thread.running());
  thread.stop();  // once more: nothing runs
}

TEST(BackgroundThread, ARefusedThreadFailsWithTheTextAndRunsNothing) {
  std::atomic<bool> ran{false};
  BackgroundThread thread;
  refuse_thread_for_testing();
  const Status started = thread.start([&](std::stop_token) { ran = true; });
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), kNoThreadText);
  EXPECT_FALSE(thread.running());
  thread.stop();
  EXPECT_FALSE(ran);

  // Only the next start was refused.
  ASSERT_TRUE(thread.start([&](std::stop_token) { ran = true; }));
  thread.stop();
  EXPECT_TRUE(ran);
}

TEST(RunOnWorkers, EveryWorkerRunsOnAThreadOfItsOwnTheCallerAmongThem) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  const Status done = run_on_workers(4, [&](std::stop_token) -> Status {
    const std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    return {};
  });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(threads.size(), 4U);
  EXPECT_TRUE(threads.contains(std::this_thread::get_id()));
}

TEST(RunOnWorkers, TheFirstFailureWinsAndStopsTheOthers) {
  constexpr int kWorkers = 4;
  std::latch others_waiting(kWorkers - 1);
  std::atomic<int> taken{0};
  std::atomic<int> stopped{0};
  const Status done = run_on_workers(kWorkers, [&](std::stop_token token) -> Status {
    if (taken.fetch_add(1) == 0) {
      others_waiting.wait();
      return Error{"erster Fehler"};
    }
    others_waiting.count_down();
    wait_for_stop(token);
    ++stopped;
    return Error{"später"};
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "erster Fehler");
  EXPECT_EQ(stopped, kWorkers - 1);
}

TEST(RunOnWorkers, WhenAnyThreadIsRefusedNoWorkerDoesAnything) {
  // The first helper refused, and the last one, after two others already run.
  for (const int started_first : {0, 2}) {
    SCOPED_TRACE(started_first);
    std::atomic<int> ran{0};
    refuse_thread_for_testing(started_first);
    const Status done = run_on_workers(4, [&](std::stop_token) -> Status {
      ++ran;
      return {};
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), kNoThreadText);
    EXPECT_EQ(ran, 0);
  }
}

}  // namespace
}  // namespace selvor
