// Names as NTFS takes them (under Wine in CI): archive names that Windows would read as a device,
// a data stream, a trimmed name or a short-name alias are refused, and names that differ only in
// case are one file.

#include <windows.h>
// After windows.h:
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_names.h"
#include "platform/utf16_win32.h"
#include "zip/safe_path.h"

namespace selvor {
namespace {

TEST(WindowsNames, NamesWindowsTakesForSomethingElseAreUnsafe) {
  // The device names cover upper and lower case, extensions, a blank before the dot, and the
  // superscript digits (\xC2\xB9 and \xC2\xB3 in UTF-8), which Windows also accepts after COM and
  // LPT.
  const std::vector<std::string> refused{"CON",
                                         "con",
                                         "Con.txt",
                                         "nul.txt",
                                         "NUL.tar.gz",
                                         "nul .txt",
                                         "AUX",
                                         "prn.log",
                                         "COM1",
                                         "com9.dat",
                                         "COM0",
                                         "LPT1",
                                         "lpt9.txt",
                                         "CONIN$",
                                         "conout$.x",
                                         "COM\xC2\xB9",
                                         "lpt\xC2\xB3.txt",
                                         "data:stream",
                                         "a.txt:$DATA",
                                         "1:not-a-drive",
                                         "dot.",
                                         "blank ",
                                         "...",
                                         "DATA~1.PAK",
                                         "progra~1",
                                         "SELVO~12",
                                         "AB12~1.TXT",
                                         "x~9."};
  // Each name is tried alone, as a folder in the middle of a path and as the last part after a
  // backslash, so the check has to look at every component and split at both separators.
  for (const std::string& name : refused) {
    EXPECT_TRUE(platform::is_refused_file_name(name)) << name;
    EXPECT_FALSE(zip::safe_relative_path(name)) << name;
    EXPECT_FALSE(zip::safe_relative_path("game/" + name + "/file.txt")) << name;
    EXPECT_FALSE(zip::safe_relative_path("game\\" + name)) << name;
  }
  // A refused component is refused even where a later ".." would take it back.
  EXPECT_FALSE(zip::safe_relative_path("nul/../a.txt"));
}

TEST(WindowsNames, OrdinaryNamesThatLookAlikeStaySafe) {
  // Each of these misses a refusal by one detail: "com10" has two digits, "lpt" has none,
  // "CONFIG.SYS" only begins with a device name. For short names, "name~1.text" has a four-letter
  // extension, "toolong~1" has nine characters where eight are the limit, and "~1" has nothing
  // before the tilde.
  const std::vector<std::string> kept{
      "console.txt", "com10",     "lpt",        "nul_",           "CONFIG.SYS",
      "auxiliary",   "a.b.c",     "..hidden",   "~tilde",         "long~name.txt",
      "name~1.text", "toolong~1", "name~x.txt", "SelvorLite.exe", "Spielst\xC3\xA4nde",
      "~1"};
  for (const std::string& name : kept) {
    EXPECT_FALSE(platform::is_refused_file_name(name)) << name;
    // The name must also come back unchanged as its own component, not merely be accepted.
    EXPECT_EQ(zip::safe_relative_path("game/" + name), (std::vector<std::string>{"game", name}))
        << name;
  }
}

// Asks Windows itself, as a reference for file_name_key and FileNameLess. The comparison uses the
// system's case table and no locale; a failed call returns 0, which is not CSTR_EQUAL and so
// counts as different.
bool ordinal_equal_ignoring_case(const std::string& a, const std::string& b) {
  const std::wstring wide_a = platform::to_utf16(a);
  const std::wstring wide_b = platform::to_utf16(b);
  return CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                              static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

TEST(WindowsNames, NamesCompareAsTheFileSystemComparesThem) {
  struct Pair {
    std::string a;
    std::string b;
    bool same;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: without
  // the break, the "b" of "bung" or the last "e" of the German word would become part of the
  // escape.
  const std::vector<Pair> pairs{
      {"Data.pak", "data.pak", true},
      {"SelvorLite.exe", "SELVORLITE.EXE", true},
      {"data/Level \xC3\xA4.dat", "DATA/LEVEL \xC3\x84.DAT", true},  // ä and Ä
      {"\xC3\x9C"
       "bung",
       "\xC3\xBC"
       "bung",
       true},  // Ü and ü
      {"\xCE\xA3"
       "igma",
       "\xCF\x83"
       "igma",
       true},  // Σ and σ
      {"a.pak", "b.pak", false},
      {"Data.pak", "Data.pak ", false},
      {"stra\xC3\x9F"
       "e",
       "strasse", false},  // ß is no "ss" to the file system
  };
  for (const auto& [a, b, same] : pairs) {
    EXPECT_EQ(platform::file_name_key(a) == platform::file_name_key(b), same) << a << " / " << b;
    EXPECT_EQ(ordinal_equal_ignoring_case(a, b), same) << a << " / " << b;
    // An ordering has no equality of its own: two names are the same to it when neither sorts
    // before the other, which must agree with the keys.
    const platform::FileNameLess less;
    EXPECT_EQ(!less(a, b) && !less(b, a), same) << a << " / " << b;
  }
}

}  // namespace
}  // namespace selvor
