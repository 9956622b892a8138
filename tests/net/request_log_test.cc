// What the log shows of requests: one line per request, never one per piece of a body, with the
// URL stripped of what may carry a token, and the cuts, retries, stalls and resumes of downloads.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/download.h"
#include "net/url_for_log.h"
#include "platform/log_file.h"
#include "tests/net/faulty_file_server.h"
#include "tests/support/log_reading.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FaultyFileServer;

TEST(UrlForLog, DropsWhatMayCarryAToken) {
  struct Case {
    std::string url;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"https://updates.example/downloads/game.zip", "https://updates.example/downloads/game.zip"},
      {"https://updates.example/game.zip?token=s3cr3t", "https://updates.example/game.zip"},
      {"https://updates.example/game.zip#part", "https://updates.example/game.zip"},
      {"https://user:s3cr3t@updates.example:8443/a/b.zip?x=1&y=2#z",
       "https://updates.example:8443/a/b.zip"},
      {"http://127.0.0.1:8080/version.txt?", "http://127.0.0.1:8080/version.txt"},
      {"not a url?token=s3cr3t", "not a url"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(net::url_for_log(c.url), c.logged) << c.url;
}

constexpr char kPath[] = "/downloads/game.zip";
constexpr std::uint64_t kSize = 1024 * 1024;

class RequestLog : public testing::Test {
 protected:
  RequestLog() {
    server_.put(kPath, test::pattern_bytes(kSize));
    auto opened = platform::LogFile::open(log_folder_.path());
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (opened) log_ = std::move(opened).value();
  }

  // The net lines written so far.
  std::vector<std::string> lines() {
    log_->close();
    return test::log_texts(log_folder_.path(), "net");
  }

  Status download(int retries) {
    return net::download_to_file(net::DownloadJob{.url = url_,
                                                  .target = dir_.path() / "game.zip",
                                                  .resume_record = dir_.path() / "game.json",
                                                  .retries = retries},
                                 options_);
  }

  FaultyFileServer server_;
  test::TempDir dir_;
  test::TempDir log_folder_;
  std::unique_ptr<platform::LogFile> log_;
  // The query stands for a token a server might hand out; it must never reach the log.
  std::string url_ = server_.url(kPath) + "?token=s3cr3t";
  std::string logged_url_ = server_.url(kPath);
  net::TransferOptions options_{.stall_timeout = 1s, .retry_pause = 10ms};
};

// A body of many pieces is one line: the log costs a download nothing per piece.
TEST_F(RequestLog, OneLinePerRequestWithStatusTimeAndBytes) {
  ASSERT_TRUE(download(0).ok());
  const std::vector<std::string> texts = lines();
  ASSERT_EQ(texts.size(), 1U);
  EXPECT_TRUE(texts[0].starts_with("GET " + logged_url_ + ": 200, ")) << texts[0];
  EXPECT_TRUE(texts[0].ends_with(" s, " + std::to_string(kSize) + " bytes")) << texts[0];
}

TEST_F(RequestLog, CutsRetriesAndResumesAreLogged) {
  const std::uint64_t cut = 300'000;
  server_.cut_at(kPath, cut);
  ASSERT_TRUE(download(2).ok());
  server_.cut_at(kPath, 700'000);
  fs::remove(dir_.path() / "game.zip");
  ASSERT_FALSE(download(0).ok());  // broken off: its record stays for the next run
  ASSERT_TRUE(download(0).ok());

  const std::vector<std::string> texts = lines();
  ASSERT_EQ(texts.size(), 6U) << testing::PrintToString(texts);
  EXPECT_TRUE(texts[0].starts_with("GET " + logged_url_ + ": failed, 200, ")) << texts[0];
  EXPECT_TRUE(texts[0].find(", " + std::to_string(cut) + " bytes: Download-Fehler: ") !=
              std::string::npos)
      << texts[0];
  EXPECT_EQ(texts[1], "download " + logged_url_ + " broke off at byte " + std::to_string(cut) +
                          ", retry 1 of 2");
  EXPECT_TRUE(
      texts[2].starts_with("GET " + logged_url_ + " (bytes=" + std::to_string(cut) + "-): 206, "))
      << texts[2];
  EXPECT_TRUE(texts[2].ends_with(", " + std::to_string(kSize - cut) + " bytes")) << texts[2];
  EXPECT_TRUE(texts[3].starts_with("GET " + logged_url_ + ": failed, 200, ")) << texts[3];
  EXPECT_EQ(texts[4], "download " + logged_url_ + " continues an earlier run at byte 700000 of " +
                          std::to_string(kSize));
  EXPECT_TRUE(texts[5].starts_with("GET " + logged_url_ + " (bytes=700000-): 206, ")) << texts[5];
  for (const std::string& text : texts) EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
}

TEST_F(RequestLog, StallsAndMissingFilesAreLogged) {
  server_.stall_at(kPath, 1000, 30s);
  EXPECT_FALSE(download(0).ok());
  server_.end_stalls(kPath);
  url_ = server_.url("/downloads/missing.zip");
  EXPECT_FALSE(download(0).ok());

  const std::vector<std::string> texts = lines();
  ASSERT_EQ(texts.size(), 2U) << testing::PrintToString(texts);
  EXPECT_TRUE(texts[0].starts_with("GET " + logged_url_ + ": failed, 200, ")) << texts[0];
  EXPECT_NE(texts[0].find(" s, stalled, 1000 bytes: Download-Fehler: "), std::string::npos)
      << texts[0];
  EXPECT_TRUE(
      texts[1].starts_with("GET " + server_.url("/downloads/missing.zip") + ": failed, 404, "))
      << texts[1];
  EXPECT_TRUE(texts[1].ends_with(" 0 bytes: Server-Fehler: 404 Not Found")) << texts[1];
}

}  // namespace
}  // namespace selvor
