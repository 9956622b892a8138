// Removal, checks and private folders on Windows (under Wine in CI): what counts as a link is
// decided from the attributes Windows reports, a reparse point is never followed, read-only files
// go, private folders carry an access list of their own, and a held program cannot be swapped.

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_tree.h"
#include "platform/files_win32.h"
#include "platform/held_program.h"
#include "platform/platform.h"
#include "tests/support/test_context.h"
#include "tests/windows/recording.h"

namespace selvor::platform {
namespace {

namespace fs = std::filesystem;

TEST(EntryKindFromAttributes, EveryReparsePointIsALeafAndNothingElseIs) {
  struct Case {
    DWORD attributes;
    EntryKind kind;
  };
  const Case cases[] = {
      // Junctions, mount points and symbolic links to folders are folders with a reparse point.
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, EntryKind::link},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY |
           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
       EntryKind::link},
      {FILE_ATTRIBUTE_REPARSE_POINT, EntryKind::link},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, EntryKind::link},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_SPARSE_FILE,
       EntryKind::link},
      {FILE_ATTRIBUTE_DIRECTORY, EntryKind::folder},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
       EntryKind::folder},
      {FILE_ATTRIBUTE_NORMAL, EntryKind::file},
      {FILE_ATTRIBUTE_ARCHIVE, EntryKind::file},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, EntryKind::file},
      {FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED, EntryKind::file},
      {FILE_ATTRIBUTE_DEVICE, EntryKind::other},
  };
  for (const auto& [attributes, kind] : cases) {
    EXPECT_EQ(entry_kind_from_attributes(attributes), kind) << std::hex << attributes;
  }
}

void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Whether the name `path` stands for a reparse point. Wine 8 answers success to
// CreateSymbolicLinkW without making anything, and then no attributes at all.
bool is_reparse_point(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction at `link` to the folder `target`, made as mklink /J makes one; false where the file
// system cannot hold one.
bool make_junction(const fs::path& link, const fs::path& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).native();
  const std::wstring print = fs::absolute(target).native();
  // REPARSE_DATA_BUFFER's mount point form, which user-mode headers do not declare.
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(8 + 8 + names);
  auto put16 = [&buffer](std::size_t at, std::size_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(buffer.data() + at, &v, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, 8 + names);                                   // ReparseDataLength
  put16(8, 0);                                           // SubstituteNameOffset
  put16(10, substitute.size() * sizeof(wchar_t));        // SubstituteNameLength
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // PrintNameOffset
  put16(14, print.size() * sizeof(wchar_t));             // PrintNameLength
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  const HANDLE handle =
      CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  const BOOL set =
      DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(handle);
  if (!set) RemoveDirectoryW(link.c_str());
  return set != FALSE && is_reparse_point(link);
}

// A symbolic link at `link` to the folder `target`; false where none can be made.
bool make_folder_symlink(const fs::path& link, const fs::path& target) {
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkW(link.c_str(), fs::absolute(target).c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged)) {
    return false;
  }
  return is_reparse_point(link);
}

class FileTree : public ::testing::Test {
 protected:
  fs::path inside() const { return dir_.path() / L"Spiel \u00e4"; }
  fs::path outside() const { return dir_.path() / L"Eigene Dateien"; }
  void SetUp() override {
    fs::create_directories(inside());
    fs::create_directories(outside() / "deep");
    write(outside() / "deep" / "saved.txt", "keep me");
  }
  // A reparse point at `link` leading to the outside folder, of each kind Windows offers that
  // this system can make.
  std::vector<fs::path> links_to_outside(const fs::path& folder) const {
    std::vector<fs::path> made;
    if (make_junction(folder / "junction", outside())) made.push_back(folder / "junction");
    if (make_folder_symlink(folder / "symlink", outside())) made.push_back(folder / "symlink");
    return made;
  }
  bool outside_intact() const {
    std::ifstream in(outside() / "deep" / "saved.txt");
    std::string text;
    std::getline(in, text);
    return text == "keep me";
  }

 private:
  test::TempDir dir_;
};

TEST_F(FileTree, KindsOfRealEntries) {
  write(inside() / "file.txt", "x");
  EXPECT_EQ(entry_kind(inside() / "file.txt").value(), EntryKind::file);
  EXPECT_EQ(entry_kind(inside()).value(), EntryKind::folder);
  EXPECT_EQ(entry_kind(inside() / "missing").value(), EntryKind::missing);
  EXPECT_EQ(entry_kind(inside() / "missing" / "deeper").value(), EntryKind::missing);
  EXPECT_EQ(entry_kind(inside() / "NUL").value(), EntryKind::other);
}

TEST_F(FileTree, RemoveTreeTakesReadOnlyFilesAndFolders) {
  fs::create_directories(inside() / "a" / "b");
  write(inside() / "a" / "b" / "read-only.txt", "x");
  write(inside() / "a" / L"gr\u00fc\u00dfe.txt", "y");
  ASSERT_TRUE(SetFileAttributesW((inside() / "a" / "b" / "read-only.txt").c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW((inside() / "a" / "b").c_str(), FILE_ATTRIBUTE_READONLY));
  const Status removed = remove_tree(inside() / "a");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(inside() / "a"));
  EXPECT_TRUE(remove_tree(inside() / "a"));  // missing counts as removed
  EXPECT_TRUE(fs::exists(inside()));
}

// More names than one reading of a folder returns: every batch is read, not just the first.
TEST_F(FileTree, RemoveTreeReadsEveryBatchOfNames) {
  const fs::path many = inside() / "many";
  fs::create_directories(many);
  for (int i = 0; i < 600; ++i) {
    write(many / (std::to_wstring(1000 + i) + std::wstring(120, L'\u00e4') + L".pak"), "x");
  }
  const Status removed = remove_tree(many);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(many));
}

// A file another program holds without sharing deletion stays, and so does every folder around
// it; the answer is the system's word for it.
TEST_F(FileTree, RemoveTreeStopsAtWhatAnotherProgramHolds) {
  fs::create_directories(inside() / "a" / "b");
  const fs::path held = inside() / "a" / "b" / "open.pak";
  write(held, "x");
  const HANDLE other = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const Status refused = remove_tree(inside() / "a");
  CloseHandle(other);
  EXPECT_TRUE(refused.error().ends_with("(os error 32)")) << refused.error();
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(remove_tree(inside() / "a"));  // once it is let go
  EXPECT_FALSE(fs::exists(inside() / "a"));
}

TEST_F(FileTree, RemoveEntryTakesOneEntryOnly) {
  write(inside() / "read-only.txt", "x");
  ASSERT_TRUE(SetFileAttributesW((inside() / "read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(remove_entry(inside() / "read-only.txt"));
  EXPECT_FALSE(fs::exists(inside() / "read-only.txt"));
  EXPECT_TRUE(remove_entry(inside() / "read-only.txt"));
  fs::create_directories(inside() / "full");
  write(inside() / "full" / "f", "x");
  const Status refused = remove_entry(inside() / "full");
  EXPECT_TRUE(refused.error().ends_with(")")) << refused.error();
  EXPECT_TRUE(fs::exists(inside() / "full" / "f"));
}

// Wine 8 here makes neither junctions nor symbolic links: the decision itself is tested above
// with the attributes Windows reports, and these run where the file system can hold them.
TEST_F(FileTree, ReparsePointsAreLeavesThatGoAsThemselves) {
  const auto links = links_to_outside(inside());
  if (links.empty()) GTEST_SKIP() << "this file system makes no junction or symbolic link";
  for (const fs::path& link : links) {
    EXPECT_EQ(entry_kind(link).value(), EntryKind::link) << link.string();
  }
  ASSERT_TRUE(remove_entry(links.front()));
  EXPECT_EQ(entry_kind(links.front()).value(), EntryKind::missing);
  EXPECT_TRUE(outside_intact());
  const Status removed = remove_tree(inside());
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(inside()));
  EXPECT_TRUE(outside_intact());

  // A link in place of the folder to remove goes as a link, too.
  const fs::path top = outside().parent_path() / "top";
  fs::create_directories(top);
  for (const fs::path& link : links_to_outside(top)) {
    ASSERT_TRUE(remove_tree(link));
    EXPECT_EQ(entry_kind(link).value(), EntryKind::missing);
  }
  EXPECT_TRUE(outside_intact());
}

// The current user's security identifier, as the process's token names it.
std::vector<unsigned char> current_user() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return {bytes, bytes + GetLengthSid(sid)};
}

std::string sddl_of(PSECURITY_DESCRIPTOR descriptor) {
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                       DACL_SECURITY_INFORMATION, &text, nullptr);
  const std::string sddl = text != nullptr ? fs::path(text).string() : "(unreadable)";
  LocalFree(text);
  return sddl;
}

// The rules a private folder is made with, read as Windows reads them.
TEST(PrivateFolders, RulesGrantTheCurrentUserAloneAndPassThatOnInside) {
  const std::wstring rules = private_folder_rules();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  const std::string sddl = sddl_of(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << sddl;  // nothing comes from the parent
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted));
  ASSERT_TRUE(present && list != nullptr) << sddl;
  ASSERT_EQ(list->AceCount, 1) << sddl;
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(list, 0, &entry));
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << sddl;
  EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
            OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
      << sddl;
  EXPECT_EQ(allowed->Mask, FILE_ALL_ACCESS) << sddl;
  std::vector<unsigned char> me = current_user();
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), me.data())) << sddl;
  LocalFree(descriptor);
}

// Whether the access list that `folder` carries, as the system reports it, lets nobody in but the
// current user: every entry allows the user or the system itself, and none is passed on from the
// parent. Wine keeps no access lists of files: it reports one made from the folder's Unix mode,
// with an entry for the system beside the owner's and one for everyone when others may read, so
// what it can show is that nobody else is let in, not the list as made.
testing::AssertionResult LetsNobodyElseIn(const fs::path& folder) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return testing::AssertionFailure() << "no access list for " << folder.string();
  }
  const std::string sddl = sddl_of(descriptor);
  std::vector<unsigned char> me = current_user();
  std::vector<unsigned char> system(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(system.size());
  CreateWellKnownSid(WinLocalSystemSid, nullptr, system.data(), &size);
  bool private_list = list != nullptr && list->AceCount > 0;
  for (DWORD i = 0; private_list && i < list->AceCount; ++i) {
    void* entry = nullptr;
    GetAce(list, i, &entry);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType == ACCESS_DENIED_ACE_TYPE) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    private_list = allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                   (allowed->Header.AceFlags & INHERITED_ACE) == 0 &&
                   (EqualSid(sid, me.data()) || EqualSid(sid, system.data()));
  }
  LocalFree(descriptor);
  if (!private_list) return testing::AssertionFailure() << folder.string() << " carries " << sddl;
  return testing::AssertionSuccess() << folder.string() << " carries " << sddl;
}

TEST(PrivateFolders, NobodyElseGetsIntoTheFoldersMade) {
  auto temp = make_private_temp_dir();
  ASSERT_TRUE(temp) << temp.error();
  EXPECT_TRUE(LetsNobodyElseIn(*temp));
  // A folder made beside it the plain way lets others in, so the check tells the two apart.
  const fs::path plain = temp->parent_path() / (temp->filename().native() + L"-plain");
  ASSERT_TRUE(CreateDirectoryW(plain.c_str(), nullptr));
  EXPECT_FALSE(LetsNobodyElseIn(plain));
  RemoveDirectoryW(plain.c_str());

  test::TempDir dir;
  const fs::path staging = dir.path() / ".selvor-staging";
  ASSERT_TRUE(create_private_folder(staging));
  EXPECT_TRUE(LetsNobodyElseIn(staging));
  EXPECT_TRUE(create_private_folder(staging));  // a real folder stays
  write(dir.path() / "file", "x");
  EXPECT_FALSE(create_private_folder(dir.path() / "file"));
  EXPECT_FALSE(create_private_folder(dir.path() / "missing" / "inner"));
  fs::remove_all(*temp);
}

TEST(HeldProgram, CannotBeWrittenRenamedOrDeletedUntilItRuns) {
  test::TempDir dir;
  const fs::path program = dir.path() / L"Setup \u00e4.exe";
  test::copy_recording_program(program);
  fs::create_directory(dir.path() / "reports");
  const test::RecordingEnvironment environment(dir.path() / "reports", "held");

  auto held = HeldProgram::open(program);
  ASSERT_TRUE(held) << held.error();
  const HANDLE writer = CreateFileW(program.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(MoveFileExW(program.c_str(), (dir.path() / "swapped.exe").c_str(), 0));
  EXPECT_FALSE(DeleteFileW(program.c_str()));
  std::vector<std::uint8_t> start(2);
  ASSERT_TRUE(held->file().read_at(0, start));
  EXPECT_EQ(start, (std::vector<std::uint8_t>{'M', 'Z'}));

  ASSERT_TRUE(held->start_detached({"/S"}));
  const auto started = test::wait_for_recordings(dir.path() / "reports", 1);
  ASSERT_EQ(started.size(), 1U);
  EXPECT_TRUE(started[0].command_line.ends_with(".exe\" /S")) << started[0].command_line;
  EXPECT_EQ(started[0].mark, "held");
  EXPECT_TRUE(HeldProgram::open(dir.path() / "gone.exe").error().ends_with("(os error 2)"));
}

}  // namespace
}  // namespace selvor::platform
