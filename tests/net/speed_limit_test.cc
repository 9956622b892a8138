// Downloads under a speed limit, against a loopback host that could send far faster. Times are
// asserted only as generous lower bounds (a limited download cannot be faster than its limit
// allows) and as guards against waiting for ever.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/download.h"
#include "net/ranged_fetch.h"
#include "tests/net/faulty_file_server.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kPath[] = "/downloads/game.zip";
constexpr std::uint64_t kKiB = 1024;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The least time `bytes` can take at `limit` bytes per second, less what the limit lets a
// download catch up and a generous margin for the clock.
double least_seconds(std::uint64_t bytes, std::uint64_t limit) {
  return 0.75 * static_cast<double>(bytes) / static_cast<double>(limit) - 0.25;
}

class SpeedLimit : public testing::Test {
 protected:
  explicit SpeedLimit(std::uint64_t size = 512 * kKiB) : content_(test::pattern_bytes(size)) {
    server_.put(kPath, content_);
    options_.max_bytes_per_second = &limit_;
    options_.cancelled = &cancelled_;
  }

  Status download(const net::ProgressListener& on_progress = {}) {
    return net::download_to_file(server_.url(kPath), target(), on_progress, options_);
  }
  fs::path target() const { return dir_.path() / "game.zip"; }

  std::string content_;
  test::FaultyFileServer server_;
  test::TempDir dir_;
  std::atomic<std::uint64_t> limit_{0};
  std::atomic<bool> cancelled_{false};
  net::TransferOptions options_{.stall_timeout = 10s, .retry_pause = 10ms};
};

TEST_F(SpeedLimit, ADownloadTakesAtLeastWhatItsLimitAllows) {
  limit_ = 256 * kKiB;
  const auto start = Clock::now();
  ASSERT_TRUE(download().ok());
  EXPECT_GE(seconds_since(start), least_seconds(content_.size(), limit_));
  EXPECT_EQ(fs::file_size(target()), content_.size());
}

TEST_F(SpeedLimit, NoLimitAndZeroLeaveTheDownloadAlone) {
  for (const std::atomic<std::uint64_t>* limit :
       {&limit_, static_cast<decltype(&limit_)>(nullptr)}) {
    options_.max_bytes_per_second = limit;
    const auto start = Clock::now();
    ASSERT_TRUE(download().ok());
    EXPECT_LT(seconds_since(start), 30.0) << "a guard: the file takes milliseconds here";
  }
}

// The limit is lowered by the download's own first progress event, so the rest of the file is
// known to come under the lower limit.
TEST_F(SpeedLimit, LoweringTheLimitSlowsARunningDownload) {
  limit_ = 1024 * 1024 * kKiB;  // far above what loopback brings
  std::uint64_t rest = 0;
  Clock::time_point lowered;
  ASSERT_TRUE(download([&](const DownloadProgress& progress) {
                if (rest > 0) return;
                rest = content_.size() - progress.downloaded;
                limit_ = 128 * kKiB;
                lowered = Clock::now();
              }).ok());
  ASSERT_GT(rest, 0U) << "the first piece was the whole file: make the file larger";
  EXPECT_GE(seconds_since(lowered), least_seconds(rest, 128 * kKiB));
}

// A download waiting out a very low limit takes a raised one (or none) within a moment, rather
// than finishing its wait first (which here would take minutes).
TEST_F(SpeedLimit, RaisingTheLimitEndsAWaitUnderTheOldOne) {
  limit_ = 1 * kKiB;
  std::promise<void> first_piece;
  bool told = false;
  auto raise = std::async(std::launch::async, [&, arrived = first_piece.get_future()]() mutable {
    arrived.wait();
    limit_ = 0;
  });
  const auto start = Clock::now();
  ASSERT_TRUE(download([&](const DownloadProgress&) {
                if (!std::exchange(told, true)) first_piece.set_value();
              }).ok());
  raise.get();
  EXPECT_LT(seconds_since(start), 30.0);
  EXPECT_EQ(fs::file_size(target()), content_.size());
}

// Pausing (the cancel flag) must not wait for the limit: the transfer stops within a moment.
TEST_F(SpeedLimit, CancellingEndsAWaitUnderTheLimit) {
  limit_ = 1 * kKiB;
  std::promise<void> first_piece;
  bool told = false;
  auto cancel = std::async(std::launch::async, [&, arrived = first_piece.get_future()]() mutable {
    arrived.wait();
    cancelled_ = true;
  });
  const auto start = Clock::now();
  EXPECT_FALSE(download([&](const DownloadProgress&) {
                 if (!std::exchange(told, true)) first_piece.set_value();
               }).ok());
  cancel.get();
  EXPECT_LT(seconds_since(start), 30.0);
}

// Waiting out the limit is no stall, even when one wait lasts longer than the stall time-out.
TEST_F(SpeedLimit, WaitingForTheLimitIsNoStall) {
  options_.stall_timeout = 1s;
  limit_ = 48 * kKiB;  // each piece of 64 KiB or more waits over a second
  server_.put(kPath, content_.substr(0, 192 * kKiB));
  const Status done = download();
  EXPECT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(fs::file_size(target()), 192 * kKiB);
}

// Ranges fetched side by side, as the changed-files update fetches them, share one limit.
TEST_F(SpeedLimit, RangesFetchedSideBySideShareTheLimit) {
  limit_ = 256 * kKiB;
  const std::uint64_t half = content_.size() / 2;
  std::vector<std::string> parts(2);
  const auto start = Clock::now();
  std::vector<std::future<Status>> fetches;
  for (std::size_t i = 0; i < 2; ++i) {
    fetches.push_back(std::async(std::launch::async, [&, i] {
      return net::fetch_range(
          server_.url(kPath), net::ByteRange{i * half, half}, content_.size(),
          [&parts, i](std::string_view bytes) {
            parts[i] += bytes;
            return Status{};
          },
          options_);
    }));
  }
  for (auto& fetch : fetches) {
    const Status done = fetch.get();
    EXPECT_TRUE(done.ok()) << done.error();
  }
  EXPECT_GE(seconds_since(start), least_seconds(content_.size(), limit_));
  EXPECT_EQ(parts[0] + parts[1], content_);
}

}  // namespace
}  // namespace selvor
