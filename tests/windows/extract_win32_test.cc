// Extraction on Windows (under Wine in CI): the fixture archives of every method unpacked into a
// folder whose name holds letters outside ASCII, entry names turned into wide names, and the
// temporary archive deleted while it is still open.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_context.h"
#include "tests/zip/test_sources.h"
#include "zip/archive_file.h"
#include "zip/extract_archive.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using zip::test::kFixtures;
using zip::test::read_bytes;

// One folder serves all extract() calls of a test, so files pile up on disk from archive to
// archive, while written() tells of the last call only.
class WindowsExtraction : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / L"Spiele \u00e4\u00f6\u00fc" / "SelvorLite"; }
  fs::path archive() const { return folder() / "_download_temp.zip"; }

  Status extract(const std::string& fixture) {
    fs::create_directories(folder());
    // The archive of an earlier call is still there, so the copy has to overwrite it.
    fs::copy_file(kFixtures / fixture, archive(), fs::copy_options::overwrite_existing);
    written_.clear();
    return zip::extract_archive(archive(), folder(), &written_);
  }
  std::set<std::wstring> written() const {
    std::set<std::wstring> names;
    for (const auto& path : written_) names.insert(path.native());
    return names;
  }
  // Walks from the temporary root, two levels above folder(), so that an entry landing outside the
  // folder is seen too. Names are relative to folder(): the folder itself is "." and its parent
  // "..", and a file in the root would be "..\..\name".
  std::set<std::wstring> on_disk() const {
    std::set<std::wstring> names;
    for (const auto& item : fs::recursive_directory_iterator(dir_.path())) {
      names.insert(item.path().lexically_relative(folder()).native());
    }
    return names;
  }

 private:
  test::TempDir dir_;
  std::vector<fs::path> written_;
};

TEST_F(WindowsExtraction, EveryMethodUnpacksThePayloadAndDeletesTheOpenArchive) {
  ASSERT_TRUE(extract("method-stored.zip"));
  // The stored archive holds the payload uncompressed, which makes it the reference for each
  // compression method below.
  const auto payload = read_bytes(folder() / "payload.bin");
  // Guards the comparisons below, which would prove little with an empty or tiny payload.
  ASSERT_GT(payload.size(), 400000U);
  for (const char* fixture :
       {"method-deflate.zip", "method-deflate64.zip", "method-bzip2.zip", "method-lzma.zip",
        "method-bzip2-python.zip", "method-lzma-python.zip", "method-lzma-no-end-marker.zip",
        "method-zstd.zip", "method-xz.zip"}) {
    // Without this, a fixture that wrote nothing would pass on the payload left by the one before.
    fs::remove(folder() / "payload.bin");
    const Status done = extract(fixture);
    ASSERT_TRUE(done) << fixture << ": " << done.error();
    EXPECT_EQ(read_bytes(folder() / "payload.bin"), payload) << fixture;
  }
}

TEST_F(WindowsExtraction, FoldersAndNamesOutsideAsciiAreMadeAsWideNames) {
  ASSERT_TRUE(extract("folder-entries.zip"));
  ASSERT_TRUE(extract("names-info-zip.zip"));
  EXPECT_EQ(written(), (std::set<std::wstring>{L"Gr\u00f6\u00dfe.txt"}));
  ASSERT_TRUE(extract("names.zip"));  // one name in code page 437, one flagged as UTF-8
  EXPECT_EQ(written(), (std::set<std::wstring>{L"\u00e4rger.txt", L"\u00dcbung.txt"}));
  // What the three archives left together, along with the copied archive and the two folders above
  // the files, "." and "..".
  const std::set<std::wstring> expected = {L"..",
                                           L"_download_temp.zip",
                                           L"game",
                                           L"game\\bin",
                                           L"game\\bin\\tool",
                                           L"game\\data",
                                           L"game\\empty",
                                           L"game\\data\\level1.dat",
                                           L"readme.txt",
                                           L"Gr\u00f6\u00dfe.txt",
                                           L"\u00e4rger.txt",
                                           L"\u00dcbung.txt",
                                           L"."};
  EXPECT_EQ(on_disk(), expected);
  EXPECT_EQ(zip::test::read_bytes(folder() / L"Gr\u00f6\u00dfe.txt"),
            (std::vector<std::uint8_t>{'u', 't', 'f', '-', '8', '\n'}));
}

TEST_F(WindowsExtraction, UnsafeNamesStayInsideTheFolder) {
  ASSERT_TRUE(extract("unsafe-names.zip"));
  // An entry that climbed one or two levels up would still be listed, since on_disk() starts at
  // the temporary root.
  for (const auto& name : on_disk()) {
    EXPECT_EQ(name.find(L"escaped"), std::wstring::npos) << fs::path(name).string();
  }
  // Unsafe names do not make the whole archive fail: these entries are still unpacked.
  EXPECT_TRUE(fs::exists(folder() / "good.txt"));
  EXPECT_TRUE(fs::exists(folder() / "back" / "slash.txt"));
}

TEST_F(WindowsExtraction, ArchiveOpenFailsWithTheSystemsTextAndMayBeDeletedWhileOpen) {
  fs::create_directories(folder());
  // Windows' error 2 is "file not found"; 5 is "access denied", its answer to opening a folder as
  // if it were a file.
  const auto missing = zip::ArchiveFile::open(folder() / "gone.zip");
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
  const auto a_folder = zip::ArchiveFile::open(folder());
  EXPECT_TRUE(a_folder.error().ends_with("(os error 5)")) << a_folder.error();

  fs::copy_file(kFixtures / "method-stored.zip", archive());
  auto open = zip::ArchiveFile::open(archive());
  ASSERT_TRUE(open) << open.error();
  const std::uint64_t size = open->size();
  EXPECT_EQ(size, fs::file_size(kFixtures / "method-stored.zip"));
  // Windows allows this only if the open handle shares deletion. The reads that follow go through
  // that handle, as the name is no longer usable.
  ASSERT_TRUE(fs::remove(archive()));
  // A ZIP end record without a comment is 22 bytes long, so the last 22 bytes begin with its
  // signature.
  std::vector<std::uint8_t> tail(22);
  ASSERT_TRUE(open->read_at(size - tail.size(), tail));
  EXPECT_EQ(tail[0], 0x50);  // the end record's signature, "PK"
  // Only 2 of the 22 bytes asked for are left here, and a short read has to be an error rather
  // than a partly filled buffer.
  EXPECT_EQ(open->read_at(size - 2, tail).error(), "the archive ends early");
}

TEST_F(WindowsExtraction, ExistingFilesAreReplacedAndAFileInAFoldersPlaceFails) {
  ASSERT_TRUE(extract("folder-entries.zip"));
  // Far longer than the 7 bytes that replace it: writing over the start would leave 10000 bytes,
  // and appending would make 10007.
  ASSERT_TRUE(platform::write_file_atomically(folder() / "readme.txt", std::string(10000, 'x')));
  ASSERT_TRUE(extract("folder-entries.zip"));
  EXPECT_EQ(fs::file_size(folder() / "readme.txt"), 7U);  // "readme\n", not appended

  // The folder has to go first, so that a plain file can take the name under which the archive has
  // its entries.
  fs::remove_all(folder() / "game");
  ASSERT_TRUE(platform::write_file_atomically(folder() / "game", "a file"));
  const Status clash = extract("folder-entries.zip");
  // The message starts with the extractor's own German text for a file that could not be created.
  // Of the system's reason only the closing bracket is checked, which leaves the error number
  // open.
  EXPECT_TRUE(clash.error().starts_with("Datei erstellen fehlgeschlagen: ")) << clash.error();
  EXPECT_TRUE(clash.error().ends_with(")")) << clash.error();
}

}  // namespace
}  // namespace selvor
