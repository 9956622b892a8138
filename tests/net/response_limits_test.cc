// Servers that do not stop: bodies beyond their file's ceiling, announced or just sent, and small
// files trickled a few bytes a second. Each request ends on its own, and a download leaves
// nothing of a refused response on the disk.

#include "net/response_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "net/download.h"
#include "net/partial_download.h"
#include "net/version_check.h"
#include "tests/net/endless_body.h"
#include "tests/net/faulty_file_server.h"
#include "tests/net/loopback_server.h"
#include "tests/net/net_test_helpers.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::IsPrefixedError;
using test::LoopbackServer;

constexpr std::string_view kGamePrefix = "Update-Check fehlgeschlagen: ";
constexpr std::string_view kReadPrefix = "Version lesen fehlgeschlagen: ";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VersionTextCeiling, AnEndlessTextEndsTheCheckAtItsCeiling) {
  LoopbackServer server;
  server.server().Get("/version.txt", [](const httplib::Request&, httplib::Response& res) {
    test::serve_endless_body(res);
  });
  server.start();

  const auto info =
      net::fetch_version_text(server.url("/version.txt"), kGamePrefix, /*require_success=*/false);

  EXPECT_EQ(info.error(), "Version lesen fehlgeschlagen: Antwort größer als erlaubt (4096 Bytes)");
}

TEST(VersionTextCeiling, ATextOfExactlyTheCeilingIsStillRead) {
  LoopbackServer server;
  // "/<size>/<framing>": the version followed by blanks up to `size` bytes, with a Content-Length
  // or chunked without one.
  server.server().Get(R"(/(\d+)/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
    const std::size_t size = std::stoul(req.matches[1]);
    const std::string text = "0.2.0" + std::string(size - 5, ' ');
    if (req.matches[2] == "announced") {
      res.set_content(text, "text/plain");
      return;
    }
    res.set_chunked_content_provider(
        "text/plain", [text](std::size_t offset, httplib::DataSink& sink) {
          const std::size_t piece = std::min<std::size_t>(1000, text.size() - offset);
          sink.write(text.data() + offset, piece);
          if (offset + piece == text.size()) sink.done();
          return true;
        });
  });
  server.start();

  for (const std::string framing : {"announced", "chunked"}) {
    SCOPED_TRACE(framing);
    const auto fits = net::fetch_version_text(server.url("/4096/" + framing), kGamePrefix,
                                              /*require_success=*/false);
    ASSERT_TRUE(fits.ok()) << fits.error();
    EXPECT_EQ(fits->version, "0.2.0");
    const auto over = net::fetch_version_text(server.url("/4097/" + framing), kGamePrefix,
                                              /*require_success=*/false);
    EXPECT_EQ(over.error(),
              "Version lesen fehlgeschlagen: Antwort größer als erlaubt (4096 Bytes)");
  }
}

// A download into a game folder with a resume record, as the archive's is made.
class DownloadCeiling : public testing::Test {
 protected:
  Status download(const std::string& url, std::uint64_t max_length) {
    const net::DownloadJob job{
        .url = url,
        .target = target(),
        .max_length = max_length,
        .resume_record = record(),
        .retries = 2,
        .on_progress =
            [this](const DownloadProgress& progress) {
              most_written_ = std::max(most_written_, progress.downloaded);
            },
    };
    return net::download_to_file(job, {.stall_timeout = 5s, .retry_pause = 10ms});
  }

  fs::path target() const { return dir_.path() / "_download_temp.zip"; }
  fs::path record() const { return dir_.path() / "_download_temp.json"; }

  test::TempDir dir_;
  LoopbackServer server_;
  std::uint64_t most_written_ = 0;
};

TEST_F(DownloadCeiling, AnEndlessBodyStopsAtTheCeilingAndLeavesNothing) {
  server_.server().Get("/game.zip", [](const httplib::Request&, httplib::Response& res) {
    test::serve_endless_body(res);
  });
  server_.start();

  const Status done = download(server_.url("/game.zip"), 1024 * 1024);

  EXPECT_EQ(done.error(), "Download-Fehler: Antwort größer als erlaubt (1048576 Bytes)");
  EXPECT_GT(most_written_, 0U) << "the body was taken up to its ceiling";
  EXPECT_LE(most_written_, 1024U * 1024U);
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(DownloadCeiling, AnAnnouncedLengthOverTheCeilingIsRefusedBeforeAnyByte) {
  const std::string content = test::pattern_bytes(100 * 1024);
  server_.server().Get("/game.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/zip");
  });
  server_.start();

  const Status over = download(server_.url("/game.zip"), content.size() - 1);
  EXPECT_EQ(over.error(), "Download-Fehler: Antwort größer als erlaubt (102399 Bytes)");
  EXPECT_EQ(most_written_, 0U);
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(record()));

  const Status exact = download(server_.url("/game.zip"), content.size());
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(read_file(target()), content);
}

TEST_F(DownloadCeiling, AContinuationThatRunsPastItsFileIsRefused) {
  // A kept first half, vouched for by its record; the server confirms the rest with 206 and the
  // right Content-Range, then keeps sending without a length.
  server_.server().Get("/game.zip", [](const httplib::Request& req, httplib::Response& res) {
    EXPECT_EQ(req.get_header_value("Range"), "bytes=1000-");
    res.status = 206;
    res.set_header("ETag", "\"v1\"");
    res.set_header("Content-Range", "bytes 1000-1999/2000");
    test::serve_endless_body(res);
  });
  server_.start();
  std::ofstream(target(), std::ios::binary) << test::pattern_bytes(1000);
  ASSERT_TRUE(net::save_partial_download(
      record(), net::PartialDownload{server_.url("/game.zip"), "\"v1\"", 2000, 1000}));

  const Status done = download(server_.url("/game.zip"), 0);

  EXPECT_EQ(done.error(), "Download-Fehler: Antwort größer als erlaubt (2000 Bytes)");
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(record()));
}

// A version text at 3 bytes a second would take over a minute; the check ends with its deadline.
TEST(SmallRequestDeadline, TrickledSmallFilesEndWithTheDeadline) {
  const std::string text = "0.2.0" + std::string(200, ' ');
  test::FaultyFileServer host;
  host.put("/version.txt", text);
  host.put("/game.zip.minisig", text);
  host.throttle("/version.txt", 3);
  host.throttle("/game.zip.minisig", 3);
  // The stall guard stays at its default, which a steady 3 bytes a second never trips.
  const net::TransferOptions options{.small_request_deadline = 1s};
  const auto started = std::chrono::steady_clock::now();

  const auto version = net::fetch_version_text(host.url("/version.txt"), kGamePrefix,
                                               /*require_success=*/false, options);
  const auto signature = net::fetch_small_file(host.url("/game.zip.minisig"), 4096, options);

  EXPECT_TRUE(IsPrefixedError(version.error(), kReadPrefix)) << version.error();
  EXPECT_TRUE(IsPrefixedError(signature.error(), "Download-Fehler: ")) << signature.error();
  EXPECT_LT(host.bytes_sent("/version.txt"), text.size());
  EXPECT_LT(host.bytes_sent("/game.zip.minisig"), text.size());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "guard against a hang";
}

TEST(SmallRequestDeadline, AHeadThatDoesNotComeEndsWithTheRequestPrefix) {
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  LoopbackServer server;
  server.server().Get("/version.txt", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    released.wait_for(lock, 60s, [&] { return done; });
    res.set_content("0.2.0", "text/plain");
  });
  server.start();

  const auto info =
      net::fetch_version_text(server.url("/version.txt"), kGamePrefix, /*require_success=*/false,
                              {.small_request_deadline = 1s});
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  released.notify_all();

  EXPECT_TRUE(IsPrefixedError(info.error(), kGamePrefix)) << info.error();
}

TEST(SmallRequestDeadline, DownloadsHaveNone) {
  // Three seconds of steady transfer against a deadline of one: only small requests are bounded.
  const std::string content = test::pattern_bytes(30'000);
  test::FaultyFileServer host;
  host.put("/game.zip", content);
  host.throttle("/game.zip", 10'000);
  test::TempDir dir;

  const Status done = net::download_to_file(
      net::DownloadJob{.url = host.url("/game.zip"), .target = dir.path() / "a.zip"},
      {.small_request_deadline = 1s});

  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(dir.path() / "a.zip"), content);
}

}  // namespace
}  // namespace selvor
