// The launcher's resource script, linked into this test program, read back with the system's own
// resource and version functions.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/build_config.h"

namespace {

// A null module means the running program itself, into which the resource script is linked. The
// returned view points into the loaded image, so it needs no freeing and stays valid while the
// program runs. A resource that is not found gives an empty view, which the callers' size or
// content checks then report.
std::string_view resource(LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(nullptr, name, type);
  if (found == nullptr) return {};
  const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  return {data, SizeofResource(nullptr, found)};
}

// Reads in binary mode so that line ends arrive unchanged. A file that cannot be opened reads as
// an empty string.
std::string file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

#pragma pack(push, 2)
// Packed to two bytes the struct takes 14 bytes, as in the resource. With default alignment two
// bytes of padding would follow id, and every entry after the first would be read from the wrong
// place.
struct GroupIconEntry {  // one image of an icon group, as resources store it
  std::uint8_t width;    // 0 stands for 256
  std::uint8_t height;
  std::uint8_t colours;
  std::uint8_t reserved;
  std::uint16_t planes;
  std::uint16_t bits;
  std::uint32_t bytes;
  std::uint16_t id;  // of the RT_ICON resource holding the image
};
#pragma pack(pop)

TEST(LauncherResources, IconGroup32512HoldsTheSixPngImagesOfTheIconFile) {
  const std::string_view group = resource(MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));
  ASSERT_GE(group.size(), 6U);
  std::uint16_t count = 0;
  // The count is the third 16-bit field of the six-byte group header. It is copied out because the
  // view promises no alignment.
  std::memcpy(&count, group.data() + 4, sizeof count);
  ASSERT_EQ(count, 6);
  // Six images make 6 + 6 * 14 = 90 bytes. Being an ASSERT, this also keeps the copies in the loop
  // inside the group.
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupIconEntry));

  // icon.ico lists its images in the same order, each a PNG file.
  const std::string ico = file_bytes(SELVOR_SOURCE_DIR "/icons/icon.ico");
  const int sizes[] = {16, 32, 48, 64, 128, 256};
  for (int i = 0; i < count; ++i) {
    GroupIconEntry entry{};
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]);
    EXPECT_EQ(entry.height == 0 ? 256 : entry.height, sizes[i]);
    EXPECT_EQ(entry.bits, 32);
    const std::string_view image = resource(MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3));
    EXPECT_EQ(image.size(), entry.bytes);
    EXPECT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n")) << sizes[i];
    std::uint32_t ico_bytes = 0;
    std::uint32_t ico_offset = 0;
    // The icon file's own entries take 16 bytes, since they end in a four-byte file offset where
    // the resource has a two-byte id. For i = 1 the length is read at 6 + 16 + 8 = 30 and the
    // offset at 34.
    std::memcpy(&ico_bytes, ico.data() + 6 + i * 16 + 8, 4);
    std::memcpy(&ico_offset, ico.data() + 6 + i * 16 + 12, 4);
    EXPECT_EQ(image, std::string_view(ico).substr(ico_offset, ico_bytes)) << sizes[i];
  }
}

// The path names the string table for language 0 and code page 0x04B0, the pair the test below
// finds in the translation entry. A value that is absent or empty comes back as "(missing)", so a
// failed comparison shows it.
std::wstring version_value(const std::vector<char>& info, const std::wstring& name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring path = L"\\StringFileInfo\\000004B0\\" + name;
  if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
      length == 0) {
    return L"(missing)";
  }
  return std::wstring(value, length - 1);  // without the terminating zero
}

TEST(LauncherResources, VersionInformationNamesTheLauncherAndItsVersion) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0U);
  const DWORD size = GetFileVersionInfoSizeW(self, nullptr);
  ASSERT_GT(size, 0U);
  std::vector<char> info(size);
  // VerQueryValueW hands out pointers into this buffer, so it must outlive every value read from
  // it.
  ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, info.data()));

  std::uint16_t* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The length counts bytes here: one 16-bit language and one 16-bit code page.
  ASSERT_EQ(length, 4U);  // exactly one entry: language neutral, Unicode
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04B0);

  // The build's one version, as text and as the fixed numbers.
  const std::string version = selvor::build::kLauncherVersion;
  const std::wstring version_text(version.begin(), version.end());  // digits and dots only
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch), 3) << version;
  EXPECT_EQ(version_value(info, L"FileVersion"), version_text);
  EXPECT_EQ(version_value(info, L"ProductVersion"), version_text);
  EXPECT_EQ(version_value(info, L"CompanyName"), L"Tamber Games");
  EXPECT_EQ(version_value(info, L"FileDescription"), L"Selvor Launcher");
  EXPECT_EQ(version_value(info, L"ProductName"), L"Selvor Launcher");

  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each half packs two 16-bit numbers. Version 1.2.3 gives 0x00010002 here and 0x00030000 below,
  // with the fourth number zero.
  EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
}

TEST(LauncherResources, ManifestAsksForCommonControls6AndNothingElse) {
  const std::string_view manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  // The embedded manifest must equal the source file byte for byte; the search below then pins the
  // one dependency by its exact spelling.
  EXPECT_EQ(manifest, file_bytes(SELVOR_SOURCE_DIR "/resources/windows/launcher.manifest"));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string_view::npos);
}

}  // namespace
