#pragma once

#include <cstdint>
#include <filesystem>

namespace selvor::test {

// A tmpfs of `bytes` mounted on a fresh folder for the life of the object, so that a test can
// fill a real file system. Needs root; `mounted()` is false when the mount was refused (the test
// then skips).
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::uint64_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};

}  // namespace selvor::test
