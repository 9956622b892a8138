// POSIX only: a folder or file is handed to the desktop's opener found on PATH, as one argument,
// whatever characters its name holds.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/desktop_open.h"
#include "tests/support/test_context.h"

namespace selvor::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets PATH for the test and puts it back afterwards.
class PathFor {
 public:
  explicit PathFor(const std::string& path) : old_(getenv("PATH") ? getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
  }
  ~PathFor() { setenv("PATH", old_.c_str(), 1); }
  PathFor(const PathFor&) = delete;
  PathFor& operator=(const PathFor&) = delete;

 private:
  std::string old_;
};

std::string read_when_written(const fs::path& file) {
  for (const auto guard = std::chrono::steady_clock::now() + 30s;
       !fs::exists(file) && std::chrono::steady_clock::now() < guard;) {
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(50ms);  // the opener's one write has ended by now
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DesktopOpen, TheOpenerGetsThePathAsItsOnlyArgument) {
  test::TempDir dir;
  const fs::path bin = dir.path() / "bin";
  fs::create_directory(bin);
  const fs::path seen = dir.path() / "seen";
  {
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << seen.string() << ".tmp'\nmv '"
           << seen.string() << ".tmp' '" << seen.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const fs::path folder = dir.path() / "Spiele; rm -rf ~ $(touch x) 'Lite'";
  fs::create_directory(folder);
  const PathFor path("relative/ignored:" + bin.string() + ":/usr/bin");

  ASSERT_TRUE(open_in_desktop(folder));

  EXPECT_EQ(read_when_written(seen), "1|" + folder.string() + "|");
}

TEST(DesktopOpen, SaysWhenThereIsNoOpenerOrNoAbsolutePath) {
  test::TempDir empty;
  const PathFor path(empty.path().string());
  EXPECT_EQ(open_in_desktop(empty.path()).error(),
            "Öffnen fehlgeschlagen: xdg-open nicht gefunden");
  EXPECT_EQ(open_in_desktop("relative").error(), "Öffnen fehlgeschlagen: kein absoluter Pfad");
}

}  // namespace
}  // namespace selvor::platform
