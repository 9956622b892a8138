/*
 * Runs the extraction of whole archives against fixture files and checks what ends up on disk,
 * what the record of written paths holds and which error text comes back. Each test copies a
 * fixture into a fresh install folder, may prepare that folder, extracts and then compares. Two
 * helpers supply the expected side: one lists what is really on disk, the other works out from the
 * archive's directory the order in which paths must be recorded. Tests that depend on concurrency
 * repeat over several worker counts, because neither files nor record may depend on them.
 */
#include "zip/extract_archive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/background.h"
#include "tests/support/test_context.h"
#include "tests/zip/test_sources.h"
#include "zip/archive_file.h"
#include "zip/zip_archive.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using zip::test::kFixtures;
using zip::test::read_bytes;

std::string read_text(const fs::path& path) {
  const auto bytes = read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

// The unnamed stream is closed at the end of the statement, so the file is complete when this
// returns. Existing content is replaced.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Searching backwards from position 0 can only match at the very start, so the rest of the text is
// not scanned.
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A fixture copied to "_download_temp.zip" in an install folder that sits alone in a fresh
// temporary folder, so that anything written beside or above it shows.
class Installation {
 public:
  // The members are already initialised when this body runs, so the paths are set, but the install
  // folder must be created before the archive can be copied into it.
  explicit Installation(const std::string& fixture) {
    fs::create_directories(folder);
    fs::copy_file(kFixtures / fixture, archive);
  }
  // Hands the member record to the extraction, so tests can look at it after a failure too. Tests
  // about concurrency pass their own worker count; the others take the default.
  Status extract(std::size_t workers = zip::default_worker_count()) {
    return zip::extract_archive(archive, folder, &written, workers);
  }

  // Every path below the temporary folder, relative to it.
  std::set<std::string> everything() const {
    std::set<std::string> paths;
    // The iterator does not follow links to folders, so a link appears as one path and nothing
    // behind it is listed.
    for (const auto& item : fs::recursive_directory_iterator(temp.path())) {
      paths.insert(item.path().lexically_relative(temp.path()).generic_string());
    }
    return paths;
  }
  // The set drops order and repeats. Tests that care about either compare the vector itself.
  std::set<std::string> written_set() const {
    std::set<std::string> paths;
    for (const auto& path : written) paths.insert(path.generic_string());
    return paths;
  }

  // Must stay the first member: folder and archive are built from it. It is also destroyed last,
  // and takes everything below it along.
  test::TempDir temp;
  fs::path folder = temp.path() / "install";
  fs::path archive = folder / "_download_temp.zip";
  std::vector<fs::path> written;
};

// Every path in the install folder but the archive, relative to it: after a failure, exactly what
// the record of written paths must hold when the folder started empty.
std::set<std::string> on_disk(const Installation& install) {
  std::set<std::string> paths;
  for (const auto& item : fs::recursive_directory_iterator(install.folder)) {
    if (item.path() != install.archive) {
      paths.insert(item.path().lexically_relative(install.folder).generic_string());
    }
  }
  return paths;
}

// What extracting `fixture` into an empty folder records, in order: each entry's folders not made
// before, then its file.
std::vector<fs::path> record_in_archive_order(const std::string& fixture) {
  // Reads the fixture rather than the installed copy, so the expectation does not depend on what
  // the extraction did. For game/data/level1.dat followed by game/bin/tool the result is game,
  // game/data, game/data/level1.dat, game/bin, game/bin/tool.
  auto file = zip::ArchiveFile::open(kFixtures / fixture);
  auto archive = zip::ZipArchive::open(*file);
  std::vector<fs::path> record;
  std::set<fs::path> made;
  for (std::size_t index = 0; index < archive->size(); ++index) {
    const zip::ZipEntry& entry = archive->entry(index);
    // A folder entry's name ends in a slash, and parent_path turns "game/empty/" into
    // "game/empty". Otherwise the walk over its parts would end with an empty one.
    const fs::path name =
        entry.is_folder() ? fs::path(entry.name).parent_path() : fs::path(entry.name);
    fs::path folder;
    for (const auto& part : entry.is_folder() ? name : name.parent_path()) {
      folder /= part;
      // insert reports true only the first time, so a folder shared by many entries is recorded
      // once, before the first entry that needs it.
      if (made.insert(folder).second) record.push_back(folder);
    }
    if (!entry.is_folder()) record.push_back(name);
  }
  return record;
}

// Every file of `fixture` in the install folder with its declared size and CRC-32.
void expect_files_as_declared(const Installation& install, const std::string& fixture) {
  auto file = zip::ArchiveFile::open(kFixtures / fixture);
  auto archive = zip::ZipArchive::open(*file);
  for (std::size_t index = 0; index < archive->size(); ++index) {
    const zip::ZipEntry& entry = archive->entry(index);
    if (entry.is_folder()) continue;
    const auto bytes = read_bytes(install.folder / entry.name);
    EXPECT_EQ(bytes.size(), entry.uncompressed_size) << entry.name;
    // The checksum is computed by zlib from the bytes read back from disk, independently of the
    // project's own CRC code.
    EXPECT_EQ(crc32_z(0, bytes.data(), bytes.size()), entry.crc32) << entry.name;
  }
}

// The parameter is the fixture's file name; each of these archives holds the same payload.bin.
class EveryMethod : public testing::TestWithParam<const char*> {};

TEST_P(EveryMethod, YieldsTheFileAndKeepsTheArchive) {
  Installation install(GetParam());
  const Status status = install.extract();
  ASSERT_TRUE(status.ok()) << status.error();
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files' bytes.
  EXPECT_TRUE(read_bytes(install.folder / "payload.bin") == read_bytes(kFixtures / "payload.bin"));
  EXPECT_TRUE(fs::exists(install.archive))
      << "the installation deletes it once the files are in place";
  EXPECT_EQ(install.written, std::vector<fs::path>{"payload.bin"});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryMethod,
                         testing::Values("method-stored.zip", "method-deflate.zip",
                                         "method-deflate64.zip", "method-bzip2.zip",
                                         "method-bzip2-python.zip", "method-lzma.zip",
                                         "method-lzma-python.zip", "method-lzma-no-end-marker.zip",
                                         "method-zstd.zip", "method-xz.zip"));

// Deflate64 reads its longest length code differently from Deflate and has two more distance
// codes. This fixture has its own expected file instead of the common payload.
TEST(ExtractArchive, Deflate64WithItsOwnLengthAndDistanceCodes) {
  Installation install("method-deflate64-long-codes.zip");
  ASSERT_TRUE(install.extract().ok());
  EXPECT_TRUE(read_bytes(install.folder / "long-codes.bin") ==
              read_bytes(kFixtures / "long-codes.bin"));
}

// The archive itself opens; the method is refused only when its entry is reached, which the prefix
// of the text shows.
TEST(ExtractArchive, UnknownMethodFailsTheEntryWithItsNumber) {
  Installation install("method-ppmd.zip");  // 7-Zip's PPMd, method 98
  EXPECT_EQ(install.extract().error(),
            "ZIP-Eintrag lesen fehlgeschlagen: unsupported compression method 98");
  EXPECT_TRUE(fs::exists(install.archive));
}

TEST(ExtractArchive, DataDescriptorsTakeSizesFromTheDirectory) {
  Installation install("data-descriptors.zip");
  {
    // Guards the fixture: flag 0x8 says that sizes and checksum follow the data, so the local
    // header cannot be relied on for them. Without the flag this test would pass without testing
    // anything. The scope closes the file before the extraction opens it again.
    auto file = zip::ArchiveFile::open(install.archive);
    auto archive = zip::ZipArchive::open(*file);
    ASSERT_TRUE(archive.ok());
    ASSERT_NE(archive->entry(0).flags & 0x8, 0) << "the fixture must use data descriptors";
  }
  ASSERT_TRUE(install.extract().ok());
  EXPECT_EQ(read_text(install.folder / "b.txt"), "b\n");
  EXPECT_EQ(read_text(install.folder / "sub" / "a.txt"), "a\n");
  EXPECT_TRUE(read_bytes(install.folder / "payload.bin") == read_bytes(kFixtures / "payload.bin"));
}

TEST(ExtractArchive, Zip64FieldsAndRecords) {
  Installation install("zip64.zip");
  ASSERT_TRUE(install.extract().ok());
  std::string ones;
  for (int i = 0; i < 1000; ++i) ones += "one\n";
  EXPECT_EQ(read_text(install.folder / "big" / "one.txt"), ones);
  EXPECT_TRUE(read_bytes(install.folder / "two.bin") == read_bytes(kFixtures / "payload.bin"));
}

// A comment can be 65535 bytes long, so the end record may begin 65535 + 22 bytes before the end
// of the file. The search has to go back that far and must not settle for the false record on the
// way.
TEST(ExtractArchive, LongestCommentWithAFalseEndRecordInside) {
  Installation install("long-comment.zip");
  ASSERT_TRUE(install.extract().ok());
  EXPECT_EQ(read_text(install.folder / "inside.txt"), "inside\n");
}

TEST(ExtractArchive, FolderEntriesBecomeFoldersEvenEmptyOnes) {
  Installation install("folder-entries.zip");
  ASSERT_TRUE(install.extract().ok());
  EXPECT_TRUE(fs::is_directory(install.folder / "game" / "empty"));
  EXPECT_EQ(read_text(install.folder / "game" / "data" / "level1.dat"), "level one\n");
  // Folders are recorded like files, without the closing slash their entries carry, and the empty
  // one is among them.
  EXPECT_EQ(install.written_set(),
            (std::set<std::string>{"game", "game/empty", "game/data", "game/data/level1.dat",
                                   "game/bin", "game/bin/tool", "readme.txt"}));
}

TEST(ExtractArchive, FilesBelowFoldersWithoutFolderEntries) {
  Installation install("no-folder-entries.zip");
  ASSERT_TRUE(install.extract().ok());
  EXPECT_EQ(read_text(install.folder / "game" / "data" / "level1.dat"), "level one\n");
  EXPECT_EQ(read_text(install.folder / "game" / "bin" / "tool"), "tool\n");
  // The parents it created count as written.
  EXPECT_EQ(install.written_set(),
            (std::set<std::string>{"game", "game/data", "game/data/level1.dat", "game/bin",
                                   "game/bin/tool", "readme.txt"}));
}

TEST(ExtractArchive, UnsafeNamesAreSkippedAndNothingLandsOutside) {
  Installation install("unsafe-names.zip");
  ASSERT_TRUE(install.extract().ok());
  // The whole temporary folder is compared, so a file one level above the install folder would
  // show as well. The two checks after it cover places outside the temporary folder.
  EXPECT_EQ(install.everything(),
            (std::set<std::string>{"install", "install/_download_temp.zip", "install/good.txt",
                                   "install/resolved.txt", "install/dot", "install/dot/inner.txt",
                                   "install/back", "install/back/slash.txt", "install/deep",
                                   "install/deep/x.txt"}));
  EXPECT_FALSE(fs::exists("/escaped-absolute.txt"));
  EXPECT_FALSE(fs::exists(install.temp.path().parent_path() / "escaped-climb.txt"));
}

TEST(ExtractArchive, LinkEntryBecomesAFileHoldingItsText) {
  Installation install("symlink.zip");
  ASSERT_TRUE(install.extract().ok());
  const fs::path link = install.folder / "link";
  // symlink_status looks at the path itself; status would follow a link and hide the difference.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
  EXPECT_EQ(read_text(link), "../../outside.txt");
  EXPECT_EQ(fs::status(link).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(read_text(install.folder / "file.txt"), "file\n");
}

// Works in two rounds: first a linked folder on an entry's path must stop the extraction, then
// links in the place of files must give way to new files. The files outside hold known text, so
// any write through a link would show.
TEST(ExtractArchive, LinksAlreadyInTheFolderAreNeverWrittenThrough) {
  // The archive holds game/data/level1.dat, game/bin/tool and readme.txt.
  Installation install("no-folder-entries.zip");
  const fs::path outside_folder = install.temp.path() / "outside-folder";
  const fs::path outside_file = install.temp.path() / "outside.txt";
  const fs::path outside_hard = install.temp.path() / "outside-hard.txt";
  fs::create_directories(outside_folder);
  write_text(outside_file, "precious");
  write_text(outside_hard, "precious too");
  fs::create_directories(install.folder / "game");
  fs::create_directory_symlink(outside_folder, install.folder / "game" / "data");
  fs::create_symlink(outside_file, install.folder / "readme.txt");
  // Parked under a name the archive does not use, so the first round leaves it alone; it becomes
  // readme.txt for the second.
  fs::create_hard_link(outside_hard, install.folder / "game" / "bin-file");

  const Status status = install.extract();
  EXPECT_TRUE(starts_with(status.error(), "Datei erstellen fehlgeschlagen: ")) << status.error();
  EXPECT_TRUE(fs::is_empty(outside_folder));

  // Files that are links, or have other hard links, are replaced instead of written through.
  fs::remove(install.folder / "game" / "data");
  // Renaming replaces whatever readme.txt is by now, without touching what a link points to. The
  // name then shares its data with the outside file, so writing in place would change both.
  fs::rename(install.folder / "game" / "bin-file", install.folder / "readme.txt");
  fs::create_directories(install.folder / "game" / "bin");
  // Creating the link throws if the name is taken, so this step also relies on the failed first
  // round not having unpacked the tool.
  fs::create_symlink(outside_file, install.folder / "game" / "bin" / "tool");
  ASSERT_TRUE(install.extract().ok());
  EXPECT_EQ(read_text(outside_file), "precious");
  EXPECT_EQ(read_text(outside_hard), "precious too");
  EXPECT_EQ(read_text(install.folder / "readme.txt"), "readme\n");
  EXPECT_EQ(read_text(install.folder / "game" / "bin" / "tool"), "tool\n");
  // The content check above would also pass through a link, so the kind of the file is checked
  // separately.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(install.folder / "game" / "bin" / "tool")));
}

// One worker, two, and more than this machine has cores: entries are unpacked side by side, and
// what they write and record must not show it.
const auto kWorkerCounts = testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{8});

// A case's name in the test's name: "manysmall_2Workers".
std::string case_name(const char* fixture, std::size_t workers) {
  std::string name = fs::path(fixture).stem().string();
  // Test names may not contain hyphens, so they are removed; stem has already dropped the ".zip".
  std::erase(name, '-');
  return name + "_" + std::to_string(workers) + (workers == 1 ? "Worker" : "Workers");
}

// An archive that names files more than once.
struct DuplicateCase {
  const char* fixture;
  std::map<std::string, std::string> files;  // what each name holds afterwards
  std::vector<fs::path> record;              // each file once, where it was first written
};

// Pairs each archive with each worker count, so three archives and three counts make nine tests.
class DuplicateNames : public testing::TestWithParam<std::tuple<DuplicateCase, std::size_t>> {};

// The last entry in the directory wins, wherever its data lies and however many workers there are;
// the record names each file once, so that whoever moves the files on finds each of them.
TEST_P(DuplicateNames, TheLastEntryInTheDirectoryWinsAndEachFileIsRecordedOnce) {
  const auto& [duplicates, workers] = GetParam();
  Installation install(duplicates.fixture);
  const Status status = install.extract(workers);
  ASSERT_TRUE(status.ok()) << status.error();
  for (const auto& [name, content] : duplicates.files) {
    EXPECT_EQ(read_text(install.folder / name), content) << name;
  }
  // Compares order and number as well: a name written twice must still appear once, at the place
  // of its first entry. The set comparison below then ties the record to what is really on disk.
  EXPECT_EQ(install.written, duplicates.record);
  EXPECT_EQ(install.written_set(), on_disk(install));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DuplicateNames,
    testing::Combine(
        testing::Values(
            DuplicateCase{"duplicates.zip",
                          {{"same.txt", "second\n"}, {"other.txt", "other\n"}},
                          {"same.txt", "other.txt"}},
            // The first copy takes long to write; the second must wait for it, not race it.
            DuplicateCase{"duplicates-large-first.zip",
                          {{"same.bin", "second\n"}, {"other.txt", "other\n"}},
                          {"same.bin", "other.txt"}},
            // Two names twice, each later copy shorter than the earlier, the data in the reverse
            // of the directory's order.
            DuplicateCase{
                "duplicates-reversed.zip",
                {{"version.txt", "2.0.0\n"}, {"game.bin", "second\n"}, {"other.txt", "other\n"}},
                {"version.txt", "game.bin", "other.txt"}}),
        kWorkerCounts),
    [](const auto& test) {
      return case_name(std::get<0>(test.param).fixture, std::get<1>(test.param));
    });

// The parameters are the fixture's name and the number of workers.
class ManyEntries : public testing::TestWithParam<std::tuple<const char*, std::size_t>> {};

TEST_P(ManyEntries, AllArriveAndAreRecordedInArchiveOrder) {
  const auto& [fixture, workers] = GetParam();
  Installation install(fixture);
  ASSERT_TRUE(install.extract(workers).ok());
  expect_files_as_declared(install, fixture);
  // Workers finish in varying order, above all when one file is far larger than its neighbours,
  // yet the record must follow the directory.
  EXPECT_EQ(install.written, record_in_archive_order(fixture));
  EXPECT_EQ(install.written_set(), on_disk(install));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ManyEntries,
    testing::Combine(testing::Values("many-small.zip",         // 2,000 files, folder entries
                                     "huge-among-small.zip"),  // and a 15 MB one among them
                     kWorkerCounts),
    [](const auto& test) { return case_name(std::get<0>(test.param), std::get<1>(test.param)); });

TEST(ExtractArchive, FirstFailureInArchiveOrderIsReportedWhenALaterOneFailsFirst) {
  // The large entry's data goes wrong in its last byte; the small one after it, in its first.
  // Unpacked side by side, the small one fails first; the large one's failure is reported.
  std::uint32_t large_crc = 0;
  {
    auto file = zip::ArchiveFile::open(kFixtures / "two-corrupt.zip");
    // Entry 1 is the large one. Its declared checksum appears in the error text and so tells which
    // of the two failures was reported.
    large_crc = zip::ZipArchive::open(*file)->entry(1).crc32;
  }
  // Room for "0x", eight hexadecimal digits and the terminating zero.
  char declared[11];
  std::snprintf(declared, sizeof declared, "0x%08x", large_crc);
  // Which worker fails first depends on timing, so one passing round would prove little.
  for (int round = 0; round < 5; ++round) {
    Installation install("two-corrupt.zip");
    const Status status = install.extract();
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(starts_with(status.error(), "Datei schreiben fehlgeschlagen: CRC-32 mismatch"))
        << status.error();
    EXPECT_TRUE(status.error().ends_with(std::string("the archive declares ") + declared))
        << status.error();
    // The entry before both failures must be complete: reporting a later entry's error does not
    // undo it.
    EXPECT_EQ(read_text(install.folder / "a-first.txt"), "first\n");
    EXPECT_TRUE(fs::exists(install.archive));
    EXPECT_EQ(install.written_set(), on_disk(install));
  }
}

TEST(ExtractArchive, AFailureStopsTheEntriesAfterIt) {
  // 4 MB whose failure shows at their end, then 512 MiB of zeros: the worker on the zeros has
  // begun when the first entry fails, and stops long before its end.
  Installation install("corrupt-before-huge.zip");
  const Status status = install.extract();
  EXPECT_TRUE(starts_with(status.error(), "Datei schreiben fehlgeschlagen: CRC-32 mismatch"))
      << status.error();
  const fs::path huge = install.folder / "huge.bin";
  // The worker may not have reached the second entry at all, in which case there is no file to
  // measure.
  if (fs::exists(huge)) {
    // 2^28 bytes are 256 MiB, half of what the entry would fill if it ran to its end.
    EXPECT_LT(fs::file_size(huge), std::uintmax_t{1} << 28);
  }
  // A file left unfinished is still recorded, so whoever cleans up by the record finds it.
  EXPECT_EQ(install.written_set(), on_disk(install));
}

TEST(ExtractArchive, WithoutAThreadForEveryWorkerNothingIsWritten) {
  // With 0 the very first thread is refused. With 2, two of the four workers are already running
  // when the next is refused, and they must not have written anything either.
  for (const int started_first : {0, 2}) {
    SCOPED_TRACE(started_first);
    Installation install("many-small.zip");
    // Set once the installation is prepared and directly before the extraction, so the refusal
    // hits the extraction's own workers.
    refuse_thread_for_testing(started_first);
    const Status status = install.extract(4);
    EXPECT_EQ(status.error(), kNoThreadText);
    EXPECT_TRUE(install.written.empty());
    EXPECT_TRUE(on_disk(install).empty());
    EXPECT_TRUE(fs::exists(install.archive));
  }
}

// Covers three ways to store a name: code page 437, UTF-8 marked by the flag, and UTF-8 without
// it. Each must give the same kind of file name on disk.
TEST(ExtractArchive, NamesInUtf8AndInCodePage437) {
  Installation names("names.zip");
  ASSERT_TRUE(names.extract().ok());
  EXPECT_EQ(read_text(names.folder / "\u00e4rger.txt"), "cp437\n");
  EXPECT_EQ(read_text(names.folder / "\u00dcbung.txt"), "flagged\n");
  Installation info_zip("names-info-zip.zip");  // UTF-8 without the flag, as zip writes on Linux
  ASSERT_TRUE(info_zip.extract().ok());
  EXPECT_EQ(read_text(info_zip.folder / "Gr\u00f6\u00dfe.txt"), "utf-8\n");
}

TEST(ExtractArchive, TheGameAndUnixExecutablesBecomeExecutable) {
  Installation install("exec-bits.zip");
  ASSERT_TRUE(install.extract().ok());
  // Looks at the owner's bit only; what group and others may do is not checked here.
  const auto executable = [&](const char* name) {
    return (fs::status(install.folder / name).permissions() & fs::perms::owner_exec) !=
           fs::perms::none;
  };
  EXPECT_TRUE(executable("SelvorLite.x86_64"));  // stored as 0644
  EXPECT_TRUE(executable("tools/run.sh"));       // stored as 0755
  EXPECT_FALSE(executable("data.txt"));
  // The same file name one folder down stays as stored, so the rule for the game goes by the whole
  // path and not by the last part.
  EXPECT_FALSE(executable("sub/SelvorLite.x86_64"));
}

TEST(ExtractArchive, UpdateReplacesFilesAndKeepsTheOthers) {
  Installation install("no-folder-entries.zip");
  // The old text is longer than the new one, so its tail would remain if the file were overwritten
  // without being shortened.
  write_text(install.folder / "readme.txt", "the earlier readme, longer than the new one\n");
  write_text(install.folder / "version.txt", "1.0.0\n");
  ASSERT_TRUE(install.extract().ok());
  EXPECT_EQ(read_text(install.folder / "readme.txt"), "readme\n");
  EXPECT_EQ(read_text(install.folder / "version.txt"), "1.0.0\n");
  // A file the archive does not name is kept but not recorded, since the record stands for what
  // this run wrote.
  EXPECT_EQ(install.written_set().count("version.txt"), 0U);
}

struct FailureCase {
  const char* fixture;
  const char* error;             // the text starts with it
  // Its content must be "first\n". With nullptr the install folder must hold nothing but the
  // archive.
  const char* extracted_before;  // a file that must be there, or nullptr
};

class FailingArchive : public testing::TestWithParam<FailureCase> {};

TEST_P(FailingArchive, StopsWithItsTextAndKeepsTheArchive) {
  Installation install(GetParam().fixture);
  const Status status = install.extract();
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(starts_with(status.error(), GetParam().error)) << status.error();
  EXPECT_TRUE(fs::exists(install.archive));
  if (GetParam().extracted_before != nullptr) {
    EXPECT_EQ(read_text(install.folder / GetParam().extracted_before), "first\n");
  } else {
    // These failures come from opening the archive, before any entry is unpacked, so not even a
    // folder may appear.
    EXPECT_EQ(install.everything(),
              (std::set<std::string>{"install", "install/_download_temp.zip"}));
  }
}

// The first seven archives open and fail at an entry after first.txt; the last three are refused
// as a whole. Among the seven, "ZIP-Eintrag lesen" marks entries refused before their data is
// unpacked, and "Datei schreiben" those that go wrong while it is.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FailingArchive,
    testing::Values(
        FailureCase{"encrypted-traditional.zip",
                    "ZIP-Eintrag lesen fehlgeschlagen: the entry is encrypted", "first.txt"},
        FailureCase{"encrypted-aes.zip", "ZIP-Eintrag lesen fehlgeschlagen: the entry is encrypted",
                    "first.txt"},
        FailureCase{"local-header-outside.zip",
                    "ZIP-Eintrag lesen fehlgeschlagen: the entry's local header lies", "first.txt"},
        FailureCase{"corrupt-crc.zip", "Datei schreiben fehlgeschlagen: CRC-32 mismatch",
                    "first.txt"},
        FailureCase{"corrupt-deflate.zip", "Datei schreiben fehlgeschlagen: invalid Deflate data",
                    "first.txt"},
        FailureCase{"declares-fewer-bytes.zip",
                    "Datei schreiben fehlgeschlagen: the data is longer than the declared",
                    "first.txt"},
        FailureCase{
            "declares-more-bytes.zip",
            "Datei schreiben fehlgeschlagen: the data has 460890 bytes, not the declared 460891",
            "first.txt"},
        FailureCase{"truncated.zip", "ZIP lesen fehlgeschlagen: not a ZIP archive", nullptr},
        FailureCase{"empty.zip", "ZIP lesen fehlgeschlagen: not a ZIP archive", nullptr},
        FailureCase{"page.html", "ZIP lesen fehlgeschlagen: not a ZIP archive", nullptr}));

TEST(ExtractArchive, NeverWritesMoreThanTheEntryDeclares) {
  Installation install("declares-fewer-bytes.zip");
  ASSERT_FALSE(install.extract().ok());
  // The entry declares one byte less than the payload really has, so the file may reach that
  // length but not the payload's. file_size throws for a missing file, so the test also relies on
  // the partial file being left in place.
  EXPECT_LE(fs::file_size(install.folder / "second.bin"),
            fs::file_size(kFixtures / "payload.bin") - 1);
}

TEST(ExtractArchive, MissingArchiveFailsToOpen) {
  test::TempDir temp;
  std::vector<fs::path> written;
  // The system's text and number for the failure must be passed on, so a missing archive can be
  // told from a damaged one.
  EXPECT_EQ(zip::extract_archive(temp.path() / "_download_temp.zip", temp.path(), &written).error(),
            "ZIP öffnen fehlgeschlagen: No such file or directory (os error 2)");
}

TEST(ExtractArchive, FileEntryOverAnExistingFolderFailsToCreate) {
  Installation install("folder-clash.zip");
  // Put where the archive has a file entry. A folder is not replaced the way an existing file or
  // link would be.
  fs::create_directories(install.folder / "target");
  EXPECT_EQ(install.extract().error(),
            "Datei erstellen fehlgeschlagen: Is a directory (os error 21)");
  EXPECT_EQ(read_text(install.folder / "first.txt"), "first\n");
  EXPECT_FALSE(fs::exists(install.folder / "last.txt"));
  // The folder was there before, so it must not be recorded; otherwise a clean-up by the record
  // would remove something this run did not make.
  EXPECT_EQ(install.written, std::vector<fs::path>{"first.txt"});
}

TEST(ExtractArchive, FileEntryBelowAnExistingFileFailsToCreate) {
  Installation install("no-folder-entries.zip");
  // Stands where the archive needs a folder, so creating anything below it fails.
  write_text(install.folder / "game", "a file where a folder should be");
  EXPECT_EQ(install.extract().error(),
            "Datei erstellen fehlgeschlagen: Not a directory (os error 20)");
}

TEST(ExtractArchive, WriteFailureIsReported) {
  Installation install("method-stored.zip");
  // A file size limit makes the write fail the way a full disk would (tests run as root, so
  // permissions cannot). The signal it raises is ignored so that write() reports the error.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered. With the hard limit unchanged, the process can raise it again
  // afterwards.
  const rlimit limited{100000, saved.rlim_max};
  const auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Status status = install.extract();
  // Limit and handler are restored before the check, because both apply to the whole process and
  // would otherwise affect later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(status.error(), "Datei schreiben fehlgeschlagen: File too large (os error 27)");
}

}  // namespace
}  // namespace selvor
