// The pipe that runs a download's content listener (the signature's hash) on a thread of its own:
// the listener must see exactly the bytes and restarts it was handed, in order, with bounded
// memory between the two threads, and a listener that fails must neither hang nor be lost.

#include "net/content_pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/download.h"
#include "tests/net/faulty_file_server.h"
#include "tests/net/net_test_helpers.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

using namespace std::chrono_literals;
using net::ContentPipe;

// Keeps what it is shown, one string per restart, slowly now and then, and notes how far the
// producer had got ahead of it.
class SlowCopy final : public net::ContentListener {
 public:
  explicit SlowCopy(const std::atomic<std::uint64_t>& handed) : handed_(handed) {}
  void restart() override { segments.emplace_back(); }
  void consume(std::span<const std::uint8_t> chunk) override {
    if (segments.empty()) segments.emplace_back();
    segments.back().append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    taken += chunk.size();
    most_ahead = std::max(most_ahead, handed_.load() - taken);
    if (++calls % 3 == 0) std::this_thread::sleep_for(2ms);
  }
  std::vector<std::string> segments;
  std::uint64_t taken = 0;
  std::uint64_t most_ahead = 0;
  int calls = 0;

 private:
  const std::atomic<std::uint64_t>& handed_;
};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ContentPipe, TheListenerSeesEveryByteAndRestartInOrderWithinTheBound) {
  // Chunks from a byte to more than a batch, with restarts between them and a restart first.
  const std::vector<std::size_t> sizes = {1,     7,      16384, 300000, 700000, 0,     65536,
                                          16384, 16384,  1,     524288, 0,      0,     524288,
                                          2,     999999, 16384, 100,    524288, 524288};
  std::vector<std::string> expected;
  std::atomic<std::uint64_t> handed{0};
  SlowCopy copy(handed);
  {
    ContentPipe pipe(copy);
    pipe.restart();
    expected.emplace_back();
    for (int round = 0; round < 4; ++round) {
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] == 0) {
          pipe.restart();
          expected.emplace_back();
          continue;
        }
        const std::string chunk = test::pattern_bytes(sizes[i] + round + i);
        expected.back() += chunk;
        handed += chunk.size();  // first, so that the listener never counts more than handed
        pipe.consume(bytes_of(chunk));
      }
    }
    pipe.drain();
    EXPECT_EQ(copy.taken, handed.load()) << "everything was taken once drain() answered";
  }
  ASSERT_EQ(copy.segments.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(copy.segments[i] == expected[i]) << "segment " << i << " differs";
  }
  // Queued bytes, plus the batch the listener is taking, plus the chunk being handed over.
  EXPECT_LE(copy.most_ahead, ContentPipe::kMaxQueuedBytes + 3 * ContentPipe::kBatchBytes + 999999);
}

// Throws at its third chunk.
class FailingListener final : public net::ContentListener {
 public:
  void restart() override {}
  void consume(std::span<const std::uint8_t>) override {
    if (++calls == 3) throw std::runtime_error("hash failed");
    std::this_thread::sleep_for(1ms);
  }
  std::atomic<int> calls{0};
};

TEST(ContentPipe, AFailingListenerIsReportedOnceAndReleasesAWaitingProducer) {
  FailingListener listener;
  ContentPipe pipe(listener);
  const std::string chunk(ContentPipe::kBatchBytes, 'x');
  int thrown = 0;
  // Far more than the bound: without the failure ending the wait this would hang.
  for (int i = 0; i < 200; ++i) {
    try {
      pipe.consume(bytes_of(chunk));
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "hash failed");
      ++thrown;
    }
  }
  try {
    pipe.drain();
  } catch (const std::runtime_error&) {
    ++thrown;
  }
  EXPECT_EQ(thrown, 1);
  EXPECT_EQ(listener.calls.load(), 3) << "nothing reaches a listener after it failed";
  EXPECT_NO_THROW(pipe.drain());
}

TEST(ContentPipe, ADownloadWhoseListenerFailsPassesTheFailureToItsCaller) {
  test::FaultyFileServer server;
  server.put("/downloads/game.zip", test::pattern_bytes(3 * 1024 * 1024));
  test::TempDir dir;
  FailingListener listener;
  const net::DownloadJob job{.url = server.url("/downloads/game.zip"),
                             .target = dir.path() / "game.zip",
                             .content = &listener};
  EXPECT_THROW((void)net::download_to_file(job), std::runtime_error);
  EXPECT_EQ(listener.calls.load(), 3);
}

}  // namespace
}  // namespace selvor
