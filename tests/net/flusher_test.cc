// The flusher behind the resume record: the record may only ever name bytes that were written
// before a flush that succeeded, and a transfer about to end is not made to wait for the disk.

#include "net/flusher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace selvor {
namespace {

using namespace std::chrono_literals;
using net::Flusher;

constexpr auto kInterval = 20ms;

// What the disk has seen: the count written when each flush started, and what was recorded.
struct Disk {
  std::mutex mutex;
  std::atomic<std::uint64_t> written{0};
  std::vector<std::uint64_t> synced;  // `written` as each successful flush began
  std::vector<std::uint64_t> recorded;
  int failures_left = 0;
  int syncs = 0;

  Status sync() {
    const std::lock_guard lock(mutex);
    ++syncs;
    if (failures_left > 0) {
      --failures_left;
      return Error{"disk full"};
    }
    synced.push_back(written.load());
    std::this_thread::sleep_for(3ms);  // the disk takes a while; the writer goes on meanwhile
    return {};
  }
  void record(std::uint64_t flushed) {
    const std::lock_guard lock(mutex);
    recorded.push_back(flushed);
  }
};

// Waits until `seen` holds of what the disk has seen. The rounds come when the flusher's thread
// gets its turn, which on a busy machine can be long after their interval: the minute is only a
// guard against waiting for ever.
void wait_until(Disk& disk, const std::function<bool()>& seen) {
  for (const auto guard = std::chrono::steady_clock::now() + 1min;
       std::chrono::steady_clock::now() < guard; std::this_thread::sleep_for(kInterval)) {
    const std::lock_guard lock(disk.mutex);
    if (seen()) return;
  }
}

// Hands `count` more bytes to the file and the flusher, the way the download loop does: the
// file first, then the count.
void write(Disk& disk, Flusher& flusher, std::uint64_t count) {
  disk.written += count;
  flusher.written(disk.written.load());
}

TEST(Flusher, TheRecordNamesOnlyBytesWrittenBeforeASuccessfulFlush) {
  Disk disk;
  disk.failures_left = 3;
  disk.written = 100;
  {
    Flusher flusher([&] { return disk.sync(); }, [&](std::uint64_t n) { disk.record(n); }, 100, 0,
                    kInterval);
    ASSERT_TRUE(flusher.start());
    for (int i = 0; i < 60; ++i) {
      write(disk, flusher, 1000);
      std::this_thread::sleep_for(2ms);
    }
    wait_until(disk, [&] {
      return !disk.recorded.empty() && disk.recorded.back() == disk.written.load();
    });
  }
  ASSERT_FALSE(disk.recorded.empty());
  EXPECT_GE(disk.syncs, 4) << "a failed flush is tried again in the next round";
  EXPECT_EQ(disk.recorded.size(), disk.synced.size()) << "a failed flush records nothing";
  for (std::size_t i = 0; i < disk.recorded.size(); ++i) {
    EXPECT_LE(disk.recorded[i], disk.synced[i]) << "round " << i;
    if (i > 0) {
      EXPECT_GT(disk.recorded[i], disk.recorded[i - 1]) << "only new bytes are flushed again";
    }
  }
  EXPECT_EQ(disk.recorded.back(), disk.written.load()) << "the last round saw every byte";
}

TEST(Flusher, ATransferThatEndsBeforeTheNextRoundIsNotFlushed) {
  struct Case {
    const char* name;
    std::uint64_t total;
    bool flushes;
  };
  // 1 MB written at once: of a 1 MB + 1 byte file it is about to end; of 1 GB, far from it; of an
  // unknown length, nobody can tell.
  for (const Case& c :
       {Case{"about to end", 1'000'001, false}, Case{"far from the end", 1'000'000'000, true},
        Case{"length unknown", 0, true}}) {
    SCOPED_TRACE(c.name);
    Disk disk;
    {
      Flusher flusher([&] { return disk.sync(); }, [&](std::uint64_t n) { disk.record(n); }, 0,
                      c.total, kInterval);
      ASSERT_TRUE(flusher.start());
      write(disk, flusher, 1'000'000);
      if (c.flushes) {
        wait_until(disk, [&] { return !disk.synced.empty(); });
      } else {
        std::this_thread::sleep_for(4 * kInterval);  // rounds enough for a flush that must not come
      }
    }
    EXPECT_EQ(!disk.synced.empty(), c.flushes);
  }
}

}  // namespace
}  // namespace selvor
