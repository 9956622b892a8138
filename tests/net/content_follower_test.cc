// The follower that hands a download's target to its content listener (the signature's hash),
// read back behind the writer: the listener must see exactly the bytes written, in order, from
// the last restart on; a slow listener must never hold up the writer; and a listener or a
// read that fails must reach whoever waits for it, once.

#include "net/content_follower.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "tests/net/loopback_server.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

using namespace std::chrono_literals;
using net::ContentFollower;

// Keeps what it is shown, one string per restart, slowly now and then.
class SlowCopy final : public ContentListener {
 public:
  void restart() override { segments.emplace_back(); }
  void consume(std::span<const std::uint8_t> chunk) override {
    segments.back().append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    if (++calls % 3 == 0) std::this_thread::sleep_for(2ms);
  }
  std::vector<std::string> segments{1};
  int calls = 0;
};

TEST(ContentFollower, TheListenerSeesTheBytesWrittenSinceTheLastRestartInOrder) {
  test::TempDir dir;
  const auto path = dir.path() / "game.zip";
  // Chunks from a byte to several pieces; 0 starts the file anew, as a download that must fetch
  // the whole file again does.
  const std::vector<std::size_t> sizes = {
      1, 7, 16384, 3000000, 0, 65536, 1, 0, 0, 16384, 2, 999999, 16384, 1, 2 * 1024 * 1024 + 5};
  SlowCopy copy;
  std::vector<std::string> expected(1);
  {
    ContentFollower follower(path, copy);
    ASSERT_TRUE(follower.start());
    auto file = platform::File::create(path);
    ASSERT_TRUE(file.ok()) << file.error();
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (sizes[i] == 0) {
        follower.restart();
        file = platform::File::create(path);
        ASSERT_TRUE(file.ok()) << file.error();
        written = 0;
        expected.emplace_back();
        continue;
      }
      const std::string chunk = test::pattern_bytes(sizes[i] + i);
      ASSERT_TRUE(file->write_all(chunk).ok());
      written += chunk.size();
      expected.back() += chunk;
      follower.written(written);
    }
    const Status finished = follower.finish();
    ASSERT_TRUE(finished.ok()) << finished.error();
  }
  // What the listener had not taken when the file was started anew is never needed: it sees a
  // beginning of each earlier file, and the last one whole.
  ASSERT_EQ(copy.segments.size(), expected.size());
  for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
    EXPECT_TRUE(expected[i].starts_with(copy.segments[i])) << "segment " << i << " differs";
  }
  EXPECT_TRUE(copy.segments.back() == expected.back()) << "the last file differs";
}

// Takes nothing until it is let go.
class HeldListener final : public ContentListener {
 public:
  void restart() override {}
  void consume(std::span<const std::uint8_t> chunk) override {
    std::unique_lock lock(mutex);
    released.wait(lock, [this] { return let_go; });
    taken += chunk.size();
  }
  void let_go_now() {
    {
      const std::lock_guard lock(mutex);
      let_go = true;
    }
    released.notify_all();
  }
  std::mutex mutex;
  std::condition_variable released;
  bool let_go = false;
  std::atomic<std::uint64_t> taken{0};
};

// Writes `count` copies of `chunk` into a new file at `path`, as a download would, telling
// `follower` after each.
void write_followed(const std::filesystem::path& path, ContentFollower& follower,
                    const std::string& chunk, int count) {
  auto file = platform::File::create(path);
  ASSERT_TRUE(file.ok()) << file.error();
  for (int i = 1; i <= count; ++i) {
    ASSERT_TRUE(file->write_all(chunk).ok());
    follower.written(static_cast<std::uint64_t>(i) * chunk.size());
  }
}

TEST(ContentFollower, AListenerThatFallsBehindNeverHoldsUpTheWriter) {
  test::TempDir dir;
  const auto path = dir.path() / "game.zip";
  HeldListener listener;
  ContentFollower follower(path, listener);
  ASSERT_TRUE(follower.start());
  const std::string chunk = test::pattern_bytes(16384);
  constexpr int kChunks = 1024;  // 16 MiB, many times what a queue in memory would hold
  write_followed(path, follower, chunk, kChunks);
  EXPECT_EQ(listener.taken.load(), 0u) << "the writer got to the end while the listener waited";
  listener.let_go_now();
  const Status finished = follower.finish();
  ASSERT_TRUE(finished.ok()) << finished.error();
  EXPECT_EQ(listener.taken.load(), std::uint64_t{kChunks} * chunk.size());
}

// Throws at its third piece.
class FailingListener final : public ContentListener {
 public:
  void restart() override {}
  void consume(std::span<const std::uint8_t>) override {
    if (++calls == 3) throw std::runtime_error("hash failed");
  }
  std::atomic<int> calls{0};
};

TEST(ContentFollower, AFailingListenerIsReportedOnceToWhoeverWaits) {
  test::TempDir dir;
  const auto path = dir.path() / "game.zip";
  FailingListener listener;
  ContentFollower follower(path, listener);
  ASSERT_TRUE(follower.start());
  write_followed(path, follower, test::pattern_bytes(ContentFollower::kPieceBytes), 8);
  EXPECT_THROW((void)follower.finish(), std::runtime_error);
  EXPECT_EQ(listener.calls.load(), 3) << "nothing reaches a listener after it failed";
  EXPECT_TRUE(follower.finish().ok()) << "the failure is reported once";
}

TEST(ContentFollower, AFileCutShortBehindTheFollowerFailsAsAWriteError) {
  test::TempDir dir;
  const auto path = dir.path() / "game.zip";
  SlowCopy copy;
  ContentFollower follower(path, copy);
  ASSERT_TRUE(follower.start());
  auto file = platform::File::create(path);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file->write_all(test::pattern_bytes(1000)).ok());
  follower.written(5000);  // more than the file will ever hold
  const Status finished = follower.finish();
  EXPECT_EQ(finished.error(), "Schreib-Fehler: Datei kürzer als erwartet");
}

}  // namespace
}  // namespace selvor
