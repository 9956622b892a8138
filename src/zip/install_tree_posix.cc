#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/platform.h"
#include "zip/install_tree.h"

namespace selvor::zip {
namespace {

// Owns one descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Error os_error() { return Error{platform::last_os_error_text()}; }

Result<Descriptor> open_root(const std::filesystem::path& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ignored;  // when this fails, the second open says why
    std::filesystem::create_directories(root, ignored);
    fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return os_error();
  return Descriptor(fd);
}

// Opens the folder `name` inside `parent`, creating it when missing; a link is never followed.
Result<Descriptor> open_or_create_folder(const Descriptor& parent, const std::string& name,
                                         bool& created) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  created = false;
  int fd = openat(parent.get(), name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    created = mkdirat(parent.get(), name.c_str(), 0777) == 0;
    fd = openat(parent.get(), name.c_str(), kFlags);
  }
  if (fd < 0) return os_error();
  return Descriptor(fd);
}

// Walks down `parts` from the root, creating what is missing, and returns the last folder.
Result<Descriptor> open_folder_chain(const std::filesystem::path& root,
                                     std::span<const std::string> parts,
                                     std::vector<std::filesystem::path>* created) {
  auto folder = open_root(root);
  if (!folder) return folder.failure();
  std::filesystem::path relative;
  for (const std::string& part : parts) {
    relative /= part;
    bool made = false;
    auto next = open_or_create_folder(*folder, part, made);
    if (made && created != nullptr) created->push_back(relative);
    if (!next) return next.failure();
    *folder = std::move(*next);
  }
  return folder;
}

// Removes what stands at `name` in `folder` when writing into it could reach another file: a link,
// a device or pipe, or a file with further hard links. A plain file or a folder stays.
void remove_if_shared_or_special(const Descriptor& folder, const char* name) {
  struct stat existing {};
  if (fstatat(folder.get(), name, &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISDIR(existing.st_mode) && (!S_ISREG(existing.st_mode) || existing.st_nlink > 1)) {
    unlinkat(folder.get(), name, 0);
  }
}

}  // namespace

struct InstallTree::OpenFolder {
  Descriptor descriptor;
};

Result<std::shared_ptr<const InstallTree::OpenFolder>> InstallTree::open_folders(
    const std::filesystem::path& root, std::span<const std::string> parts,
    std::vector<std::filesystem::path>* created) {
  auto folder = open_folder_chain(root, parts, created);
  if (!folder) return folder.failure();
  return std::make_shared<const OpenFolder>(OpenFolder{std::move(*folder)});
}

Result<platform::File> InstallTree::create_in(const OpenFolder& open, const std::string& name) {
  const Descriptor& folder = open.descriptor;
  // A new file is created by one call. Emptying an existing file in place would write through a
  // link, a device or a second hard link; such an entry is removed first and the file made anew.
  // A folder stays and fails below.
  constexpr int kCreate = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(folder.get(), name.c_str(), kCreate | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) {
    remove_if_shared_or_special(folder, name.c_str());
    fd = openat(folder.get(), name.c_str(), kCreate | O_TRUNC, 0666);
  }
  if (fd < 0) return os_error();
  return platform::File::adopt(fd);
}

}  // namespace selvor::zip
