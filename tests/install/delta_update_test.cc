// download_and_install over an earlier installation: only the changed files are fetched from the
// published archive by byte ranges, checked against the signed list of the archive's files, and
// whatever cannot be done that way falls back to the whole archive. Releases are made by the real
// publishing tool (or by zip, tools/write-file-list and minisign where the tool offers no choice)
// and served by a loopback server that counts the bytes it sends.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/background.h"
#include "state/install_record.h"
#include "tests/install/delta_fixture.h"

namespace selvor {
namespace {

using namespace delta_test;

TEST_F(DeltaUpdate, FetchesOnlyTheChangedAndAddedFilesAndRemovesTheRetiredOnes) {
  serve(publish(first_version()));
  ASSERT_TRUE(install().ok());
  write_file(folder_ / "savegame.dat", "the player's own");
  const fs::path second = publish(second_version());
  serve(second);

  const auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "1.1.0");
  Files expected = second_version();
  expected["savegame.dat"] = "the player's own";
  EXPECT_EQ(installed(), expected);
  EXPECT_FALSE(fs::exists(folder_ / "docs")) << "the retired readme's folder goes with it";
  EXPECT_FALSE(fs::exists(folder_ / ".selvor-staging"));

  // Three files of about 110 kB changed in an archive of about 280 kB: their ranges, the end
  // records and the directory, nothing else.
  EXPECT_FALSE(fell_back()) << statuses().front();
  EXPECT_LT(archive_bytes_sent(), size_of(second) / 2) << archive_bytes_sent();
  const auto texts = statuses();
  ASSERT_FALSE(texts.empty());
  EXPECT_TRUE(texts.front().starts_with("Nur Änderungen: ")) << texts.front();
  EXPECT_TRUE(texts.front().ends_with(" MB von 0.3 MB")) << texts.front();
  const auto steps = progress();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back()["downloaded"], steps.back()["total"]);
  EXPECT_LE(steps.back()["total"].get<std::uint64_t>(), archive_bytes_sent());
  EXPECT_GE(steps.back()["total"].get<std::uint64_t>(), 40'000U + 30'000U);
}

// A pause while the changed files come ends the update there: no fall-back to the whole archive,
// the old version intact; going on fetches them again.
TEST_F(DeltaUpdate, APauseStopsTheChangedFilesWithoutFallingBack) {
  serve(publish(first_version()));
  ASSERT_TRUE(install().ok());
  serve(publish(second_version()));
  // Slow enough that the changed files take seconds; the directory before them is small.
  server_.throttle(kArchivePath, 20'000);
  std::atomic<bool> pause{false};
  options_.cancelled = &pause;
  std::thread player([&] {
    for (const auto guard = std::chrono::steady_clock::now() + 2min;
         statuses().empty() && std::chrono::steady_clock::now() < guard;) {
      std::this_thread::sleep_for(5ms);
    }
    pause = true;
  });
  const auto paused = install();
  player.join();

  EXPECT_EQ(paused.error(), "Download pausiert");
  EXPECT_FALSE(fell_back());
  EXPECT_EQ(installed(), first_version());
  EXPECT_FALSE(fs::exists(folder_ / ".selvor-staging"));

  server_.throttle(kArchivePath, 0);
  pause = false;
  const auto continued = install();
  ASSERT_TRUE(continued.ok()) << continued.error();
  EXPECT_FALSE(fell_back());
  EXPECT_EQ(installed(), second_version());
}

TEST_F(DeltaUpdate, FetchesNothingWhenNothingChanged) {
  struct Case {
    const char* name;
    bool old_record;  // a record written before stamps were kept: every file is read once
  };
  for (const Case& c : {Case{"stamped record", false}, Case{"record of names only", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    const fs::path release = publish(first_version());
    serve(release);
    ASSERT_TRUE(install().ok());
    const std::string record = read_file(folder_ / kInstallRecordName);
    EXPECT_NE(record.find("\"blake2b\""), std::string::npos) << record;
    if (c.old_record) {
      Json names = Json::array();
      const auto recorded = read_install_record(folder_);
      ASSERT_TRUE(recorded.ok() && recorded.value());
      for (const auto& entry : *recorded.value()) {
        names.push_back(entry.generic_string());
      }
      write_file(folder_ / kInstallRecordName, names.dump());
    }

    const auto result = install();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(installed(), first_version());
    EXPECT_EQ(statuses().front(), kNothingToFetch);
    EXPECT_TRUE(progress().empty());
    // The end of the archive and its directory.
    EXPECT_LT(archive_bytes_sent(), size_of(release) / 20) << archive_bytes_sent();
  }
}

TEST_F(DeltaUpdate, RepairsADeletedAndADamagedFileOfTheSameVersion) {
  const fs::path release = publish(first_version());
  serve(release);
  ASSERT_TRUE(install().ok());
  fs::remove(folder_ / "data/level-5.txt");
  std::string damaged = first_version().at("data/tex-1.bin");
  damaged[1000] = static_cast<char>(damaged[1000] ^ 1);
  write_file(folder_ / "data/tex-1.bin", damaged);

  const auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(installed(), first_version());
  EXPECT_FALSE(fell_back());
  EXPECT_TRUE(statuses().front().starts_with("Nur Änderungen: ")) << statuses().front();
  EXPECT_LT(archive_bytes_sent(), size_of(release) / 2) << archive_bytes_sent();
}

TEST_F(DeltaUpdate, FallsBackToTheWholeArchiveWhenSingleFilesCannotBeFetched) {
  struct Case {
    const char* name;
    std::function<void(DeltaUpdate&, const fs::path& release)> serve_it;
  };
  const Case cases[] = {
      {"server ignores Range",
       [](DeltaUpdate& t, const fs::path& release) {
         t.serve(release);
         t.server_.ignore_ranges(true);
       }},
      {"list of another archive",
       [](DeltaUpdate& t, const fs::path& release) {
         Files other = second_version();
         other["data/extra.bin"] = noise("extra", 5000);
         const fs::path stranger = t.publish(other);
         t.serve(release);
         for (const std::string name : {kListName, "SelvorLite_windows.manifest.json.minisig"}) {
           t.server_.put(std::string("/downloads/") + name, read_file(stranger / name));
         }
       }},
      {"list in an unknown format",
       [](DeltaUpdate& t, const fs::path& release) {
         t.serve(release);
         const fs::path list = t.dir_.path() / "unknown-format.json";
         write_file(list, R"({"format": 2})");
         t.server_.put(std::string("/downloads/") + kListName, read_file(list));
         t.server_.put(std::string("/downloads/") + kListName + ".minisig",
                       t.key_.sign_release(list, kListName, "1.1.0"));
       }},
      {"no thread for a second fetcher",
       [](DeltaUpdate& t, const fs::path& release) {
         t.serve(release);
         refuse_thread_for_testing();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    server_.ignore_ranges(false);
    serve(publish(first_version()));
    ASSERT_TRUE(install().ok());
    const fs::path release = publish(second_version());
    c.serve_it(*this, release);

    const auto result = install();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(installed(), second_version());
    EXPECT_TRUE(fell_back());
    EXPECT_GE(archive_bytes_sent(), size_of(release));
  }
}

TEST_F(DeltaUpdate, AListWhoseSignatureFailsEndsTheCommand) {
  serve(publish(first_version()));
  ASSERT_TRUE(install().ok());
  const fs::path release = publish(second_version());
  serve(release);
  // The signature of another file's bytes, by the right key, under the list's name.
  server_.put(std::string("/downloads/") + kListName + ".minisig",
              key_.sign_release(release / "version.txt", kListName, "1.1.0"));

  const auto result = install();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Signaturprüfung fehlgeschlagen: Signatur ungültig");
  EXPECT_EQ(installed(), first_version());
  EXPECT_EQ(archive_bytes_sent(), 0U);
}

TEST_F(DeltaUpdate, RefusesAFetchedFileThatDoesNotMatchTheListAndMovesNothingIn) {
  serve(publish(first_version()));
  ASSERT_TRUE(install().ok());
  const fs::path release = publish(second_version());
  // The same files and sizes, one stored texture with other bytes: the archive is whole and its
  // CRCs hold, but the signed list names other content, and so does the archive's signature.
  Files forged = second_version();
  forged["data/tex-2.bin"] = noise("forged", 40'000);
  const fs::path forgery = publish(forged);
  ASSERT_EQ(size_of(forgery), size_of(release));
  serve(release);
  server_.put(kArchivePath, read_file(forgery / "SelvorLite_windows.zip"));

  const auto result = install();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(fell_back());
  EXPECT_EQ(result.error(), "Signaturprüfung fehlgeschlagen: Signatur ungültig");
  EXPECT_EQ(installed(), first_version());
}

TEST_F(DeltaUpdate, UpdatesArchivesOfEveryKind) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> method_of;
    bool zip64;
  };
  const Case cases[] = {
      {"Deflate, stored and bzip2",
       {{"data/tex-2.bin", "store"}, {"data/level-3.txt", "bzip2"}, {"data/level-4.txt", "bzip2"}},
       false},
      {"Zip64", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    serve(publish_with(first_version(), c.method_of, c.zip64));
    ASSERT_TRUE(install().ok());
    Files next = second_version();
    next["data/level-4.txt"] = text("level 4 patched", 300);
    const fs::path release = publish_with(next, c.method_of, c.zip64);
    serve(release);

    const auto result = install();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(installed(), next);
    EXPECT_FALSE(fell_back()) << statuses().front();
    EXPECT_LT(archive_bytes_sent(), size_of(release) / 2);
  }
}

}  // namespace
}  // namespace selvor
