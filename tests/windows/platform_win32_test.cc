// The Windows platform layer against the real system (under Wine in CI): known folders, the
// system's error texts, files in folders with letters outside ASCII, and process start.

#include <windows.h>
// After windows.h:
#include <gtest/gtest.h>
#include <shellapi.h>

#include <cwctype>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_context.h"
#include "tests/windows/recording.h"

namespace selvor::platform {
namespace {

namespace fs = std::filesystem;

// Wine's layout of a user's folders; the user is the one running the tests.
std::string wine_user_folder() {
  wchar_t name[256];
  // Goes in as the buffer's size and comes back as the characters written, including the closing
  // zero, hence the length - 1 below: "anna" gives 5.
  DWORD length = 256;
  EXPECT_TRUE(GetUserNameW(name, &length));
  return "C:\\users\\" + fs::path(std::wstring(name, length - 1)).string();
}

std::string utf8(const fs::path& path) { return path.string(); }

// An os_error_text: the system's message without trailing blanks or line breaks, then the code.
testing::AssertionResult IsSystemText(const std::string& text, int code) {
  const std::string suffix = " (os error " + std::to_string(code) + ")";
  // Using <= also refuses a text that is nothing but the suffix, so message below is never empty
  // and message.back() is valid.
  if (text.size() <= suffix.size() || !text.ends_with(suffix)) {
    return testing::AssertionFailure() << '"' << text << "\" does not end in \"" << suffix << '"';
  }
  const std::string message = text.substr(0, text.size() - suffix.size());
  // The cast matters for letters outside ASCII: std::isspace is undefined for negative values,
  // which a plain char can hold.
  if (std::isspace(static_cast<unsigned char>(message.back())) ||
      message.find_first_of("\r\n") != std::string::npos) {
    return testing::AssertionFailure() << '"' << text << "\" keeps blanks or line breaks";
  }
  return testing::AssertionSuccess();
}

struct JoinCase {
  const char* folder;
  const char* joined;  // with "x"
};

TEST(JoinPath, AddsABackslashExceptAfterASeparatorABareDriveOrNothing) {
  // "D:" means the current folder on that drive, so a backslash after it would wrongly name the
  // root. "1:" and "DE:" are not drive letters and get the separator like ordinary names.
  const JoinCase cases[] = {{"C:\\Games", "C:\\Games\\x"},
                            {"C:\\Games\\", "C:\\Games\\x"},
                            {"C:/Games/", "C:/Games/x"},
                            {"C:\\", "C:\\x"},
                            {"D:", "D:x"},
                            {"d:", "d:x"},
                            {"", "x"},
                            {".", ".\\x"},
                            {"1:", "1:\\x"},
                            {"DE:", "DE:\\x"},
                            {"\\\\server\\share", "\\\\server\\share\\x"}};
  for (const auto& c : cases) EXPECT_EQ(join_path(c.folder, "x"), c.joined) << c.folder;
  EXPECT_EQ(path_separator(), '\\');
  EXPECT_EQ(game_executable_name(), "SelvorLite.exe");
}

TEST(ErrorText, IsTheSystemsMessageWithTheCode) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED}) {
    EXPECT_TRUE(IsSystemText(os_error_text(code), code));
  }
  // Codes 2 and 5 are file not found and access denied; their texts must differ, so one fixed
  // message for every code would not pass.
  EXPECT_NE(os_error_text(2), os_error_text(5));
  EXPECT_EQ(error_code_text(std::error_code(ERROR_ACCESS_DENIED, std::system_category())),
            os_error_text(ERROR_ACCESS_DENIED));
  // <filesystem> reports some failures as errno values; they get the Windows code.
  EXPECT_EQ(error_code_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            os_error_text(ERROR_FILE_NOT_FOUND));
  // The value is kept per thread and other system calls may overwrite it, so it is set directly
  // before last_os_error_text reads it.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(last_os_error_text(), os_error_text(ERROR_ACCESS_DENIED));
}

TEST(KnownFolders, AreTheUsersRoamingDataAndDocumentsFolders) {
  EXPECT_EQ(utf8(app_data_dir("com.tambergames.selvorlauncher").value()),
            wine_user_folder() + "\\AppData\\Roaming\\com.tambergames.selvorlauncher");
  EXPECT_EQ(documents_or_home_dir(), wine_user_folder() + "\\Documents");
}

// Each test gets its own temporary folder, and works in a subfolder whose name has a blank and
// letters outside ASCII, so every path also exercises the conversion between UTF-8 and UTF-16.
class Files : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / L"Spielst\u00e4nde \u00fc"; }
  void SetUp() override { fs::create_directory(folder()); }

 private:
  test::TempDir dir_;
};

TEST_F(Files, AtomicWriteReplacesTheFileAndLeavesNothingElse) {
  const fs::path file = folder() / L"einstellungen-\u00e4.json";
  // The long content comes first so that a write which did not shorten the file would show: "neu"
  // would be followed by leftover letters.
  ASSERT_TRUE(write_file_atomically(file, std::string(100000, 'a')));
  ASSERT_TRUE(write_file_atomically(file, "neu"));
  EXPECT_EQ(read_file(file).value(), "neu");
  // One entry means that no helper file of the atomic write stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), {}), 1);
}

TEST_F(Files, FailuresCarryTheSystemsText) {
  ASSERT_TRUE(write_file_atomically(folder() / "file", "x"));
  // Here a regular file stands where a folder is needed, which Windows reports as a path not found
  // rather than a file not found.
  EXPECT_TRUE(IsSystemText(write_file_atomically(folder() / "file" / "inner", "x").error(),
                           ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(IsSystemText(read_file(folder() / "missing").error(), ERROR_FILE_NOT_FOUND));
  // Opening a folder as if it were a file is answered with access denied.
  EXPECT_TRUE(IsSystemText(read_file(folder()).error(), ERROR_ACCESS_DENIED));
  // The folder holding a file that is replaced by moving must stay as it was.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), {}), 1);
}

TEST_F(Files, ExistenceCountsFilesAndFoldersOnly) {
  ASSERT_TRUE(write_file_atomically(folder() / L"d\u00e4tei", ""));
  EXPECT_TRUE(path_exists(folder() / L"d\u00e4tei"));
  // The same entry is reached once as a native path, once through UTF-8 and back, and once through
  // join_path, so all three ways must lead to one name.
  EXPECT_TRUE(path_exists(path_from_utf8(utf8(folder() / L"d\u00e4tei"))));
  EXPECT_TRUE(path_exists(path_from_utf8(utf8(folder()))));
  EXPECT_TRUE(path_exists(path_from_utf8(join_path(utf8(folder()), "d\xC3\xA4tei"))));
  EXPECT_FALSE(path_exists(path_from_utf8(utf8(folder() / "missing"))));
  // The explicit length 2 keeps the zero byte and the "x". If the path were cut at the zero, it
  // would name the existing folder and count as present.
  EXPECT_FALSE(path_exists(path_from_utf8(utf8(folder()) + std::string("\0x", 2))));
  EXPECT_FALSE(path_exists(path_from_utf8("")));
}

TEST(PrivateTempDir, IsAFreshFolderInTheUsersTemporaryFolder) {
  auto first = make_private_temp_dir();
  auto second = make_private_temp_dir();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  // temp_directory_path ends in a separator on Windows, so its parent_path is the same folder
  // without it, in the form that the new folder's parent_path has.
  EXPECT_EQ(first->parent_path(), fs::temp_directory_path().parent_path());
  EXPECT_TRUE(fs::is_empty(*first));
  fs::remove(*first);
  fs::remove(*second);
}

// The arguments a started program's C runtime reads from its command line.
std::vector<std::wstring> split_command_line(const std::string& command_line) {
  int count = 0;
  // Copying into a u8string makes the path constructor read the bytes as UTF-8, whatever the code
  // page. The result is one block of memory holding the array and its strings, so it is copied
  // before the single LocalFree.
  wchar_t** args = CommandLineToArgvW(
      fs::path(std::u8string(command_line.begin(), command_line.end())).c_str(), &count);
  std::vector<std::wstring> result(args, args + count);
  LocalFree(args);
  return result;
}

// The program lies in a folder whose name has blanks and an umlaut, so a start that did not quote
// the path or convert it correctly would fail here.
class ProcessStart : public ::testing::Test {
 protected:
  fs::path reports() const { return dir_.path() / "reports"; }
  fs::path program() const { return dir_.path() / L"Setup f\u00fcr Selvor" / "Setup.exe"; }
  void SetUp() override {
    fs::create_directory(reports());
    fs::create_directory(program().parent_path());
    test::copy_recording_program(program());
  }

 private:
  test::TempDir dir_;
};

TEST_F(ProcessStart, CommandLineIsTheQuotedProgramAndTheArguments) {
  // A started program gets a copy of the environment as it is at that moment, so this object has
  // to exist before the starts.
  const test::RecordingEnvironment environment(reports(), "mark-\xC3\xA4");
  ASSERT_TRUE(start_detached_process(program(), {"/S"}));
  ASSERT_TRUE(start_detached_process(program(), {}));
  auto recordings = test::wait_for_recordings(reports(), 2);
  ASSERT_EQ(recordings.size(), 2U);
  // The reports come in no fixed order. The command line without arguments is a prefix of the one
  // with /S, so sorting puts it first.
  std::sort(recordings.begin(), recordings.end(),
            [](const auto& a, const auto& b) { return a.command_line < b.command_line; });
  EXPECT_EQ(recordings[0].command_line, "\"" + utf8(program()) + "\"");
  EXPECT_EQ(recordings[1].command_line, "\"" + utf8(program()) + "\" /S");
  for (const auto& recording : recordings) {
    EXPECT_EQ(recording.working_folder, utf8(fs::current_path()));
    EXPECT_EQ(recording.mark, "mark-\xC3\xA4");
  }
}

TEST_F(ProcessStart, ArgumentsArriveExactlyAsGiven) {
  const test::RecordingEnvironment environment(reports(), "");
  // These are the hard cases of quoting: a blank, inner quotes, a backslash at the end that would
  // escape a closing quote, a tab, an empty argument that would vanish without quotes, and a
  // letter outside ASCII.
  const std::vector<std::string> args = {"a b",       "say \"hi\"", "C:\\end\\",
                                         "tab\there", "",           "\xC3\xBC"};
  ASSERT_TRUE(start_detached_process(program(), args));
  const auto recordings = test::wait_for_recordings(reports(), 1);
  ASSERT_EQ(recordings.size(), 1U);
  const auto received = split_command_line(recordings[0].command_line);
  // The first entry is the program itself, so argument i arrives at i + 1.
  ASSERT_EQ(received.size(), args.size() + 1);
  for (std::size_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(fs::path(received[i + 1]).string(), args[i]) << i;
  }
}

TEST_F(ProcessStart, MissingProgramFailsWithTheSystemsText) {
  EXPECT_TRUE(IsSystemText(start_detached_process(program().parent_path() / "gone.exe", {}).error(),
                           ERROR_FILE_NOT_FOUND));
  // A command line ends at its first zero byte, so "a\0b" could only arrive as "a"; the start has
  // to fail instead.
  EXPECT_FALSE(start_detached_process(program(), {std::string("a\0b", 3)}));
}

}  // namespace
}  // namespace selvor::platform
