// What a failed download says it is, beside its text, and the retries that follow from it: against
// a real loopback host that refuses, cuts and is not there.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "net/download.h"
#include "net/ranged_fetch.h"
#include "net/retry.h"
#include "tests/net/faulty_file_server.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

using namespace std::chrono_literals;
using test::FaultyFileServer;

constexpr char kPath[] = "/downloads/game.zip";
constexpr std::uint64_t kSize = 256 * 1024;

struct KindCase {
  const char* name;
  std::string url;
  ErrorKind kind;
  long http_status;
  std::string prefix;
};

// Each way a download fails, once without retries, as the code that acts on it sees it.
TEST(ErrorKinds, EachFailureOfADownloadSaysWhatItIs) {
  FaultyFileServer server;
  server.put(kPath, std::string(kSize, 'x'));
  server.cut_at(kPath, kSize / 2);
  const std::vector<KindCase> cases = {
      {"connection cut in the body", server.url(kPath), ErrorKind::kBrokeOff, 0,
       "Download-Fehler: "},
      {"no such file", server.url("/downloads/missing.zip"), ErrorKind::kServerStatus, 404,
       "Server-Fehler: 404"},
      // Port 1 on loopback has no listener: the connection is refused.
      {"nobody listening", "http://127.0.0.1:1/downloads/game.zip", ErrorKind::kUnreachable, 0,
       "Download fehlgeschlagen: "},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const Status done = net::download_to_file(
        net::DownloadJob{.url = c.url, .target = dir.path() / "game.zip"}, net::TransferOptions{});
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_EQ(done.failure().kind, c.kind) << c.name << ": " << done.error();
    EXPECT_EQ(done.failure().http_status, c.http_status) << c.name;
    EXPECT_TRUE(done.error().starts_with(c.prefix)) << c.name << ": " << done.error();
  }
}

// Work no longer wanted ends as cancelled, and neither kind of download tries again.
TEST(ErrorKinds, ACancelledDownloadIsNotRetried) {
  FaultyFileServer server;
  server.put(kPath, std::string(kSize, 'x'));
  server.stall_at(kPath, kSize / 2, 60s);
  std::atomic<bool> cancelled = false;
  net::TransferOptions options;
  options.cancelled = &cancelled;
  options.retry_pause = 1h;  // a retry would hold the test up until its guard ends it
  test::TempDir dir;
  const net::DownloadJob job{.url = server.url(kPath),
                             .target = dir.path() / "game.zip",
                             .retries = 5,
                             .on_progress = [&](const DownloadProgress& p) {
                               if (p.downloaded >= kSize / 2) cancelled = true;
                             }};
  const Status whole = net::download_to_file(job, options);
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.failure().kind, ErrorKind::kCancelled) << whole.error();

  const Status range = net::fetch_range(
      server.url(kPath), {0, kSize}, kSize, [](std::string_view) { return Status{}; }, options, 5);
  ASSERT_FALSE(range.ok());
  EXPECT_EQ(range.failure().kind, ErrorKind::kCancelled) << range.error();
  // The whole file was asked for once; the range at most once (a cancelled request may end before
  // it reaches the host).
  const std::vector<std::string> asked = server.ranges_asked(kPath);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), ""), 1);
  EXPECT_LE(asked.size(), 2u);
}

// Only a transfer that broke off after bringing bytes is asked again, as often as allowed.
TEST(RetryPolicy, AsksAgainOnlyForATransferThatBrokeOffAfterBringingBytes) {
  struct Case {
    const char* name;
    ErrorKind kind;
    std::uint64_t new_bytes;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"broke off with bytes", ErrorKind::kBrokeOff, 1, true},
      {"broke off before a byte", ErrorKind::kBrokeOff, 0, false},
      {"server not reached", ErrorKind::kUnreachable, 0, false},
      {"error status", ErrorKind::kServerStatus, 0, false},
      {"refused by this side", ErrorKind::kOther, 100, false},
      {"paused by the player", ErrorKind::kCancelled, 100, false},
  };
  net::TransferOptions options;
  options.retry_pause = 0ms;
  for (const auto& c : cases) {
    const net::RetryPolicy retry(3, options);
    EXPECT_EQ(retry.allows_another(Error{"x", c.kind}, c.new_bytes), c.allowed) << c.name;
  }

  net::RetryPolicy retry(2, options);
  const Error cut{"Download-Fehler: cut", ErrorKind::kBrokeOff};
  std::vector<int> factors;
  while (retry.allows_another(cut, 10)) {
    factors.push_back(retry.next_pause_factor());
    retry.wait_before_next();
  }
  EXPECT_EQ(factors, (std::vector<int>{1, 2}));
}

// The pause before a retry ends when the player pauses the work, not after its full length.
TEST(RetryPolicy, APauseEndsWhenTheWorkIsCancelled) {
  std::atomic<bool> cancelled = true;
  net::TransferOptions options;
  options.cancelled = &cancelled;
  options.retry_pause = 1h;
  net::RetryPolicy retry(1, options);
  retry.wait_before_next();  // returns at once; a failure shows as the test's time-out
  EXPECT_EQ(retry.retries_done(), 1);
  EXPECT_FALSE(retry.allows_another(Error{"x", ErrorKind::kBrokeOff}, 1));
}

}  // namespace
}  // namespace selvor
