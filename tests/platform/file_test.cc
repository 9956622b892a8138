// The file type over the real file system: what each way of opening keeps, where writes and
// reads go, and how the system's refusals come back.

#include "platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_context.h"

namespace selvor::platform {
namespace {

namespace fs = std::filesystem;

// Reads through the standard library instead of File, so what File wrote is checked independently
// of its own reading. Binary mode keeps line ends as they are.
std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the content is in the file before
// the test opens it again.
void put(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Reads `count` bytes at `offset` and answers what came.
std::string read(const File& file, std::uint64_t offset, std::size_t count) {
  std::vector<std::uint8_t> buffer(count);
  auto got = file.read_at(offset, buffer);
  EXPECT_TRUE(got) << got.error();
  return got ? std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got))
             : std::string();
}

// Each test gets its own temporary folder, so the file names used in different tests cannot clash.
class FileTest : public testing::Test {
 protected:
  fs::path at(const char* name) const { return dir_.path() / name; }

 private:
  test::TempDir dir_;
};

// The earlier file of 5000 bytes is longer than the new content, so any part of it that survived
// would show after "first second".
TEST_F(FileTest, CreateReplacesAnEarlierFileAndReadingStopsAtItsEnd) {
  put(at("a.bin"), std::string(5000, 'x'));
  auto file = File::create(at("a.bin"));
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file->write_all(std::string_view("first ")));
  ASSERT_TRUE(file->write_all(std::string_view("second")));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());
  EXPECT_EQ(content_of(at("a.bin")), "first second");

  auto reader = File::open_for_reading(at("a.bin"));
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(reader->size().value(), 12U);
  // Asks for 100 bytes at offset 6 of 12 and gets the 6 that are left.
  EXPECT_EQ(read(*reader, 6, 100), "second");
  EXPECT_EQ(read(*reader, 0, 5), "first");
  // A read that starts at the end or far beyond it succeeds with no bytes; it is not an error.
  EXPECT_EQ(read(*reader, 12, 4), "");
  EXPECT_EQ(read(*reader, 1000, 4), "");
}

// Opening with length 4 cuts "0123456789" down to "0123", and writing goes on from there. The read
// from offset 0 between the two writes must not disturb them, so "cd" lands right after "ab".
TEST_F(FileTest, AppendingKeepsTheGivenLengthAndReadsDoNotMoveTheWritePosition) {
  put(at("part.zip"), "0123456789");
  auto file = File::open_for_appending(at("part.zip"), 4);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->size().value(), 4U);
  ASSERT_TRUE(file->write_all(std::string_view("ab")));
  EXPECT_EQ(read(*file, 0, 100), "0123ab");
  ASSERT_TRUE(file->write_all(std::string_view("cd")));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(content_of(at("part.zip")), "0123abcd");

  // A length equal to the file's size, here 8, cuts nothing and simply appends.
  auto whole = File::open_for_appending(at("part.zip"), 8);
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_TRUE(whole->write_all(std::string_view("!")));
  ASSERT_TRUE(whole->close());
  EXPECT_EQ(content_of(at("part.zip")), "0123abcd!");
}

// The file holds 3 bytes and 4 are to be kept, so opening is refused before anything changes; the
// file is not padded to the asked length.
TEST_F(FileTest, AppendingFailsWhenTheFileIsShorterAndLeavesItAlone) {
  put(at("short.zip"), "abc");
  const auto longer = File::open_for_appending(at("short.zip"), 4);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error(), "the file holds fewer than 4 bytes");
  EXPECT_EQ(content_of(at("short.zip")), "abc");

  // Even with nothing to keep, a missing file is not created: opening fails with error 2, "no such
  // file".
  const auto missing = File::open_for_appending(at("gone.zip"), 0);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
}

TEST_F(FileTest, OnlyARegularFileOpensForReading) {
  const auto missing = File::open_for_reading(at("gone"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
  // An empty name gives the temporary folder itself. Only the form of the message is checked here,
  // not the error number.
  const auto folder = File::open_for_reading(at(""));
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("(os error "), std::string::npos) << folder.error();
}

// The file passes through two moves, and the last owner can still change its mode and close it.
// The second close has nothing left to do and answers success.
TEST_F(FileTest, MovingHandsTheFileOnAndClosingTwiceIsHarmless) {
  auto created = File::create(at("moved.txt"));
  ASSERT_TRUE(created) << created.error();
  File file = std::move(*created);
  ASSERT_TRUE(file.write_all(std::string_view("kept")));
  File other = std::move(file);
  ASSERT_TRUE(other.make_owner_executable());
  ASSERT_TRUE(other.close());
  EXPECT_TRUE(other.close());
  EXPECT_EQ(content_of(at("moved.txt")), "kept");
}

TEST_F(FileTest, ReadFileAnswersTheWholeContent) {
  std::string large;
  // The numbers 0 to 9999 written one after another give 10 + 180 + 2700 + 36000 = 38890 bytes,
  // and their changing digits would reveal a lost or repeated piece.
  for (int i = 0; i < 10000; ++i) large += std::to_string(i);
  put(at("large.txt"), large);
  EXPECT_EQ(read_file(at("large.txt")).value(), large);
  // An empty file must come back as a success with an empty string, not as a failure.
  put(at("empty.txt"), "");
  EXPECT_EQ(read_file(at("empty.txt")).value(), "");
}

}  // namespace
}  // namespace selvor::platform
