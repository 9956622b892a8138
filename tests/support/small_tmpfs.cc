/*
 * Mounts a tmpfs of limited size on a fresh temporary folder and takes both away again; if either
 * step fails, mounted_ stays false.
 */
#include "tests/support/small_tmpfs.h"

#include <sys/mount.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace selvor::test {

SmallTmpfs::SmallTmpfs(std::uint64_t bytes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "selvor-tmpfs-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return;
  path_ = pattern;
  const std::string options = "size=" + std::to_string(bytes);
  mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
  // Detaching works even while files are open, and must come before the folder's removal.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace selvor::test
