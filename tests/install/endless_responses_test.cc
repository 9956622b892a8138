// An update server that does not stop sending, met by the installation: its small files end at
// their ceilings, an archive longer than its signed list says is refused, and an archive without
// a length stops while the disk still has room, leaving no half archive behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>

#include "install/download_and_install.h"
#include "install/file_list_fetch.h"
#include "net/response_limits.h"
#include "sign/release_check.h"
#include "tests/net/endless_body.h"
#include "tests/support/release_server.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using test::ReleaseServer;
using test::TempDir;
using test::TestContext;

constexpr char kArchive[] = "SelvorLite_windows.zip";
constexpr char kArchivePath[] = "/downloads/SelvorLite_windows.zip";
constexpr char kList[] = "SelvorLite_windows.manifest.json";

// Serves every request of `path` with a body that does not end.
void serve_endlessly(ReleaseServer& server, const std::string& path) {
  server.http().server().Get(path, [](const httplib::Request&, httplib::Response& response) {
    test::serve_endless_body(response);
  });
}

TEST(EndlessSmallFiles, SignatureAndFileListEndAtTheirCeilings) {
  ReleaseServer server;
  serve_endlessly(server, std::string(kArchivePath) + ".minisig");
  serve_endlessly(server, std::string("/downloads/") + kList);

  const auto signature = sign::fetch_release_signature(
      server.settings(), server.settings().download_base_url + "/" + kArchive, {});
  const auto list = fetch_file_list(server.settings(), "1.0.0", {});

  // A server that sends more than a signature can be misbehaves; it does not show tampering.
  EXPECT_EQ(signature.error(), "Download-Fehler: Antwort größer als erlaubt (8192 Bytes)");
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_FALSE(list->list);
  EXPECT_EQ(list->problem, "Download-Fehler: Antwort größer als erlaubt (8388608 Bytes)");
}

TEST(ArchiveCeiling, AnArchiveLongerThanItsSignedListIsRefused) {
  ReleaseServer server;
  server.put_zip(kArchive, {{"version.txt", "0.2.0\n"}, {"data.bin", std::string(50'000, 'd')}});
  const std::uint64_t listed = fs::file_size(server.downloads() / kArchive) - 1;
  server.put(kList, R"({"format": 1, "game_version": "1.0.0", "hash": "blake2b-256",
                        "archive": {"length": )" +
                        std::to_string(listed) + R"(, "hash": ")" + std::string(128, 'a') +
                        R"("}, "entries": []})");
  TestContext context(server.settings());
  TempDir target;
  const fs::path folder = target.path() / "SelvorLite";

  const auto installed = download_and_install(context, folder.string());

  EXPECT_EQ(installed.error(),
            "Download-Fehler: Antwort größer als erlaubt (" + std::to_string(listed) + " Bytes)");
  EXPECT_FALSE(fs::exists(folder / "_download_temp.zip"));
  EXPECT_FALSE(fs::exists(folder / "_download_temp.json"));
}

// Notes how much room the game's file system had left each time the download reported progress.
class DiskWatchingContext final : public AppContext {
 public:
  DiskWatchingContext(BuildSettings settings, fs::path watched)
      : inner_(std::move(settings)), watched_(std::move(watched)) {}

  const fs::path& app_data_dir() const override { return inner_.app_data_dir(); }
  void emit(std::string_view event, const Json& payload) override {
    if (event == "download-progress") {
      ++progress_events_;
      least_free_ = std::min(least_free_, fs::space(watched_).available);
    }
    inner_.emit(event, payload);
  }
  const BuildSettings& build_settings() const override { return inner_.build_settings(); }
  [[noreturn]] void end_process(int code) override { inner_.end_process(code); }

  int progress_events() const { return progress_events_; }
  std::uintmax_t least_free() const { return least_free_; }

 private:
  TestContext inner_;
  fs::path watched_;
  int progress_events_ = 0;
  std::uintmax_t least_free_ = std::numeric_limits<std::uintmax_t>::max();
};

TEST(ArchiveWithoutLength, StopsWhileTheDiskKeepsItsMarginAndKeepsNothing) {
  test::SmallTmpfs disk(96 * net::kMiB);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  ReleaseServer server;
  // Signed as a small archive; what the server sends for it never ends (and has no list).
  server.put_zip(kArchive, {{"version.txt", "0.2.0\n"}});
  fs::remove(server.downloads() / kArchive);
  serve_endlessly(server, kArchivePath);
  const fs::path folder = disk.path() / "SelvorLite";
  DiskWatchingContext context(server.settings(), disk.path());

  const auto installed = download_and_install(context, folder.string());

  ASSERT_FALSE(installed.ok());
  EXPECT_TRUE(installed.error().starts_with("Nicht genug Speicherplatz: ")) << installed.error();
  EXPECT_GT(context.progress_events(), 0) << "the download ran until the room ran out";
  EXPECT_GE(context.least_free(), net::kFreeSpaceMarginBytes);
  // Bytes without a length cannot be continued: nothing of them stays.
  EXPECT_FALSE(fs::exists(folder / "_download_temp.zip"));
  EXPECT_FALSE(fs::exists(folder / "_download_temp.json"));
  EXPECT_GE(fs::space(disk.path()).available, 90 * net::kMiB);
}

}  // namespace
}  // namespace selvor
