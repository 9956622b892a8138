/*
 * Checks the launcher's log file by writing through log_line and reading the file back from a
 * temporary folder. Records reach the file through whichever log is open at that moment, so a test
 * opens a log, writes, and closes or destroys it before it reads the lines. The cases cover the
 * form of a line, records sent with no log open, appending across runs, many threads writing at
 * once, the change to a second file at the size limit, and failures to open.
 */
#include "platform/log_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/background.h"
#include "core/launcher_log.h"
#include "tests/support/log_reading.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using test::log_lines;
using test::log_texts;

// A failed open is recorded as a test failure but doesn't stop the test, and the caller then holds
// a null pointer.
std::unique_ptr<platform::LogFile> open_log(const fs::path& folder) {
  auto log = platform::LogFile::open(folder);
  EXPECT_TRUE(log.ok()) << log.error();
  return log ? std::move(log).value() : nullptr;
}

TEST(LogFile, WritesOneLineWithTimeAreaAndTextPerRecord) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "data";  // made by open
  auto log = open_log(folder);
  log_line("net", "GET https://example.invalid/game.zip: 200, 1.00 s, 10 bytes");
  log_line("command", "launch_game: ok");
  // Closing comes before reading, because records may still be waiting to be written until close()
  // returns.
  log->close();

  const std::vector<std::string> lines = log_lines(folder);
  ASSERT_EQ(lines.size(), 2U);
  // The stamp is 25 characters with its trailing space: 10 for the date, 1 for T, 8 for the time,
  // 4 for the fraction, 1 for Z and 1 space. That is why substr(25) below starts at the area.
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
  for (const std::string& line : lines) {
    // match_continuous ties the match to the start of the line, so a stamp further along would not
    // count.
    EXPECT_TRUE(std::regex_search(line, stamp, std::regex_constants::match_continuous)) << line;
  }
  EXPECT_EQ(lines[0].substr(25), "net GET https://example.invalid/game.zip: 200, 1.00 s, 10 bytes");
  EXPECT_EQ(lines[1].substr(25), "command launch_game: ok");
}

TEST(LogFile, TimesAreUtcToTheMillisecond) {
  using namespace std::chrono;
  const sys_days day = 2025y / May / 4;
  // 45 ms must be padded to .045; without the zero it would read as 450 ms.
  EXPECT_EQ(utc_time_text(day + 13h + 2min + 3s + 45ms), "2025-05-04T13:02:03.045Z");
  EXPECT_EQ(utc_time_text(sys_days(1970y / January / 1)), "1970-01-01T00:00:00.000Z");
}

// Every line stays one whole line of UTF-8, whatever the text holds.
TEST(LogFile, TextsBecomeOneLineOfUtf8) {
  struct Case {
    std::string text;
    std::string logged;
  };
  // Line feed, tab and carriage return each become one space, an invalid byte becomes U+FFFD (EF
  // BF BD in UTF-8), valid non-ASCII text stays as it is, and an empty text still gives a record.
  const std::vector<Case> cases = {
      {"two\nlines", "two lines"},
      {"tab\tand\rreturn", "tab and return"},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
      {"Größe — ok", "Größe — ok"},
      {"", ""},
  };
  test::TempDir dir;
  auto log = open_log(dir.path());
  for (const Case& c : cases) log_line("case", c.text);
  // 5000 characters are cut to the first 2000 with an ellipsis after them. This record goes last
  // so that texts.back() finds it.
  log_line("case", std::string(5000, 'x'));
  log->close();

  const std::vector<std::string> texts = log_texts(dir.path(), "case");
  ASSERT_EQ(texts.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(texts[i], cases[i].logged);
  EXPECT_EQ(texts.back(), std::string(2000, 'x') + "…") << "a very long text is cut";
}

TEST(LogFile, NothingIsWrittenWhileNoLogIsOpen) {
  test::TempDir dir;
  log_line("net", "before any log");  // no log: nothing happens
  auto log = open_log(dir.path());
  log_line("net", "while open");
  log->close();
  log_line("net", "after closing");
  log->close();  // a second close does nothing
  log.reset();
  log_line("net", "after the log is gone");

  EXPECT_EQ(log_texts(dir.path(), "net"), std::vector<std::string>{"while open"});
}

// A new run goes on after what the last one wrote.
TEST(LogFile, ContinuesTheFileOfAnEarlierRun) {
  test::TempDir dir;
  // The returned pointer is a temporary that dies at the end of this statement, so the log is
  // already closed when the next line is logged.
  open_log(dir.path());  // the log closes as it goes
  log_line("run", "lost: no log is open");
  for (const char* text : {"first run", "second run"}) {
    // Destroyed at the end of each round, so the second round opens a file that already holds the
    // first run's line.
    auto log = open_log(dir.path());
    log_line("run", text);
  }
  EXPECT_EQ(log_texts(dir.path(), "run"), (std::vector<std::string>{"first run", "second run"}));
}

// close() writes out every record taken before it, however many are still waiting.
TEST(LogFile, LinesFromManyThreadsAreAllThereAndWhole) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 1000;
  test::TempDir dir;
  auto log = open_log(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesEach; ++i) {
        // The text can be checked from its own numbers: thread 2 with i = 53 writes "2:53 " and
        // then 20 + 3 = 23 times 'c'. Mixed or cut lines would break that pattern.
        log_line("thread", std::to_string(t) + ":" + std::to_string(i) + " " +
                               std::string(static_cast<std::size_t>(20 + i % 50), 'a' + t));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  log->close();

  const std::vector<std::string> texts = log_texts(dir.path(), "thread");
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  std::vector<int> next(kThreads, 0);  // each thread's lines arrive in its order
  for (const std::string& text : texts) {
    // stoi stops at the first character that is no digit, here the colon, and further down the
    // space.
    const int t = std::stoi(text);
    const std::size_t colon = text.find(':');
    const std::size_t space = text.find(' ');
    ASSERT_NE(space, std::string::npos) << text;
    const int i = std::stoi(text.substr(colon + 1));
    // Counting up per thread shows a gap, a repeat or a swap within one thread, while the order
    // between threads is left open.
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++) << text;
    EXPECT_EQ(text.substr(space + 1),
              std::string(static_cast<std::size_t>(20 + i % 50), static_cast<char>('a' + t)));
  }
}

// Lines of about 100 bytes, numbered from `first`, until `bytes` have been written.
int write_lines(int first, std::uint64_t bytes) {
  std::uint64_t written = 0;
  int number = first;
  while (written < bytes) {
    const std::string text = std::to_string(number++) + " " + std::string(64, '.');
    log_line("fill", text);
    // Mirrors the size of a line in the file: 25 for the stamp, 5 for "fill ", the text and the
    // line feed. Number 7 gives 25 + 5 + 66 + 1 = 97 bytes.
    written += 25 + 5 + text.size() + 1;
  }
  // One past the last number written, so the next call can go on from it, and with `first` 0 it is
  // also the count of lines.
  return number;
}

std::uint64_t size_of(const fs::path& file) { return fs::file_size(file); }

TEST(LogFile, AFullFileBecomesTheOlderOneAndANewOneStarts) {
  test::TempDir dir;
  const fs::path current = dir.path() / platform::kLogFileName;
  const fs::path older = dir.path() / platform::kOlderLogFileName;
  auto log = open_log(dir.path());
  // 20,000 bytes over the limit are enough for one change of files and too few for a second, which
  // would drop the first lines.
  const int end = write_lines(0, platform::kMaxLogFileBytes + 20'000);
  log->close();

  ASSERT_TRUE(fs::exists(older));
  EXPECT_LE(size_of(older), platform::kMaxLogFileBytes);
  // A line is about 100 bytes, so a gap of 200 or more would mean that the file was changed
  // although another line still fitted.
  EXPECT_GT(size_of(older), platform::kMaxLogFileBytes - 200) << "filled up to its last line";
  EXPECT_LT(size_of(current), 30'000U) << "the new file holds the lines after the limit";
  // Nothing that fits into the two files is lost, and no line is split between them.
  const std::vector<std::string> texts = log_texts(dir.path(), "fill");
  // Numbering began at 0, so `end` is the number of lines. The loop below also needs log_texts to
  // give the older file's lines before the current one's.
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(end));
  for (int i = 0; i < end; ++i) {
    EXPECT_EQ(texts[static_cast<std::size_t>(i)], std::to_string(i) + " " + std::string(64, '.'));
  }
}

// One older file is kept: the next full file replaces it, also across runs.
TEST(LogFile, OnlyOneOlderFileIsKept) {
  test::TempDir dir;
  const fs::path older = dir.path() / platform::kOlderLogFileName;
  int next = 0;
  {
    auto log = open_log(dir.path());
    // Passes the limit by about 1000 bytes, so this run already leaves an older file and a short
    // current one.
    next = write_lines(next, platform::kMaxLogFileBytes + 1000);
  }
  const int second_file_start = next;
  {
    auto log = open_log(dir.path());
    // Fills up the file the first run left, which makes it the older one in place of the first.
    next = write_lines(next, platform::kMaxLogFileBytes);
  }

  EXPECT_LE(size_of(older), platform::kMaxLogFileBytes);
  EXPECT_LE(size_of(dir.path() / platform::kLogFileName), platform::kMaxLogFileBytes);
  const std::vector<std::string> older_texts = test::lines_of(older);
  ASSERT_FALSE(older_texts.empty());
  // The older file is the second full one: it starts after the first file's lines.
  const std::string first_line = log_texts(dir.path(), "fill").front();
  EXPECT_GT(std::stoi(first_line), 0);
  // The second file was begun during the first run, so its first number can't be higher than where
  // the second run started.
  EXPECT_LE(std::stoi(first_line), second_file_start);
  EXPECT_EQ(log_texts(dir.path(), "fill").back(),
            std::to_string(next - 1) + " " + std::string(64, '.'));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == platform::kLogFileName || name == platform::kOlderLogFileName) << name;
  }
}

TEST(LogFile, FailsWhenTheFolderCannotBeMade) {
  test::TempDir dir;
  // A regular file stands where a folder would be needed, so "file/data" can't be created.
  std::ofstream(dir.path() / "file") << "x";
  auto log = platform::LogFile::open(dir.path() / "file" / "data");
  EXPECT_FALSE(log.ok());
  log_line("net", "no log is open");  // and nothing breaks
}

TEST(LogFile, FailsWithTheOneTextWhenNoThreadIsToBeHad) {
  test::TempDir dir;
  // The refusal hits the open just below, and the later open_log in this test gets its thread
  // again.
  refuse_thread_for_testing();
  auto log = platform::LogFile::open(dir.path());
  ASSERT_FALSE(log.ok());
  EXPECT_EQ(log.error(), kNoThreadText);
  log_line("net", "no log is open");  // and nothing breaks
  EXPECT_TRUE(log_texts(dir.path(), "net").empty());

  // The next run's log takes records again.
  auto reopened = open_log(dir.path());
  log_line("net", "open again");
  reopened->close();
  EXPECT_EQ(log_texts(dir.path(), "net"), std::vector<std::string>{"open again"});
}

}  // namespace
}  // namespace selvor
