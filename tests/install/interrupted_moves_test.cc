// An update killed while it moves its new files into place: the next run puts the old version back
// before it starts again, so the player never finds a mix of two versions. A real kill (SIGKILL) of
// a process making the moves, at different moments.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "install/move_into_place.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

constexpr int kReplaced = 1500;  // enough renames that a kill lands among them
constexpr int kAdded = 300;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_files(const fs::path& root, const Files& files) {
  for (const auto& [name, content] : files) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << content;
  }
}

Files files_below(const fs::path& root) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).generic_string()] = read_text(entry.path());
    }
  }
  return files;
}

struct Versions {
  Files old_version;  // with the player's own file
  Files new_version;  // what the staging folder holds
  std::vector<fs::path> moves;
};

Versions make_versions() {
  Versions versions;
  versions.old_version["saves/slot1.sav"] = "level 7";
  // Where the old version had a file the new one has a folder, and the other way round.
  versions.old_version["data"] = "a file in 1.0";
  versions.new_version["data/inside.pak"] = "a folder in 2.0";
  versions.old_version["bin/tool/old.bin"] = "a folder in 1.0";
  versions.new_version["bin/tool"] = "a file in 2.0";
  for (int i = 0; i < kReplaced; ++i) {
    const std::string name = "pak" + std::to_string(i % 10) + "/file" + std::to_string(i);
    versions.old_version[name] = "1.0 of " + name;
    versions.new_version[name] = "2.0 of " + name;
  }
  for (int i = 0; i < kAdded; ++i) {
    versions.new_version["added/file" + std::to_string(i)] = "only in 2.0";
  }
  for (const auto& [name, content] : versions.new_version) {
    for (fs::path folder = fs::path(name).parent_path(); !folder.empty();
         folder = folder.parent_path()) {
      versions.moves.push_back(folder);
    }
    versions.moves.push_back(name);
  }
  std::sort(versions.moves.begin(), versions.moves.end());
  versions.moves.erase(std::unique(versions.moves.begin(), versions.moves.end()),
                       versions.moves.end());
  return versions;
}

MoveIntoPlace moves_for(const fs::path& root) {
  return MoveIntoPlace(root / "staging/new", root / "game", root / "staging/old",
                       root / "staging/moves.json");
}

// How a round ended: how many files of the new version were in place when the kill came.
struct Round {
  bool killed = false;
  int new_files_in_place = 0;
};

Round kill_during_moves(const fs::path& root, const Versions& versions,
                        std::chrono::microseconds delay) {
  fs::remove_all(root);
  write_files(root / "game", versions.old_version);
  write_files(root / "staging/new", versions.new_version);
  const pid_t child = fork();
  if (child == 0) {
    const bool moved = static_cast<bool>(moves_for(root).move(versions.moves));
    _exit(moved ? 0 : 1);
  }
  // The journal is written before the first rename: the delay counts from there.
  while (!fs::exists(root / "staging/moves.json")) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return {};
    std::this_thread::yield();
  }
  std::this_thread::sleep_for(delay);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  Round round;
  round.killed = WIFSIGNALED(status);
  for (const auto& [name, content] : files_below(root / "game")) {
    if (content.starts_with("2.0 of") || content == "only in 2.0") ++round.new_files_in_place;
  }
  return round;
}

TEST(InterruptedMoves, AKilledUpdateIsUndoneByTheNextRun) {
  test::TempDir dir;
  const Versions versions = make_versions();
  int killed_half_way = 0;
  for (const int delay_us : {0, 200, 1000, 3000, 8000, 20000}) {
    SCOPED_TRACE("kill after " + std::to_string(delay_us) + " us");
    const Round round =
        kill_during_moves(dir.path(), versions, std::chrono::microseconds(delay_us));
    if (!round.killed) continue;  // the moves were done first: nothing to undo
    if (round.new_files_in_place > 0) ++killed_half_way;

    moves_for(dir.path()).undo_interrupted();
    EXPECT_EQ(files_below(dir.path() / "game"), versions.old_version);
    EXPECT_FALSE(fs::exists(dir.path() / "staging/moves.json"));
  }
  EXPECT_GT(killed_half_way, 0) << "no kill came while new files were in place";
}

TEST(InterruptedMoves, WithoutAJournalNothingIsTouched) {
  test::TempDir dir;
  const Versions versions = make_versions();
  write_files(dir.path() / "game", versions.new_version);
  write_files(dir.path() / "staging/old", {{"pak0/file0", "1.0 of pak0/file0"}});
  moves_for(dir.path()).undo_interrupted();
  EXPECT_EQ(files_below(dir.path() / "game"), versions.new_version);
}

TEST(InterruptedMoves, AJournalNamingPathsOutsideTheFoldersIsNotFollowed) {
  test::TempDir dir;
  write_files(dir.path(), {{"outside.txt", "keep"}, {"game/inside.txt", "keep too"}});
  const std::string absolute = (dir.path() / "outside.txt").string();
  write_files(dir.path() / "staging",
              {{"moves.json", R"(["../outside.txt", ")" + absolute + R"(", 7])"}});
  moves_for(dir.path()).undo_interrupted();
  EXPECT_EQ(read_text(dir.path() / "outside.txt"), "keep");
  EXPECT_EQ(read_text(dir.path() / "game/inside.txt"), "keep too");
  EXPECT_FALSE(fs::exists(dir.path() / "staging/moves.json"));
}

}  // namespace
}  // namespace selvor
