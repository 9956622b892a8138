#include "zip/extract_archive.h"

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/platform.h"
#include "zip/archive_file.h"
#include "zip/install_tree.h"
#include "zip/safe_path.h"
#include "zip/zip_archive.h"

namespace selvor::zip {
namespace {

// Every entry's data passes through this one buffer on its way to its file.
constexpr std::size_t kCopyBufferSize = std::size_t{256} << 10;

std::filesystem::path join(const std::vector<std::string>& parts) {
  std::filesystem::path path;
  for (const std::string& part : parts) path /= platform::path_from_utf8(part);
  return path;
}

// The game must be runnable after installation, and so must whatever a Unix system marked
// executable (a regular file with any execute bit).
bool should_be_executable(const zip::ZipEntry& entry, const std::vector<std::string>& parts) {
  if (parts.size() == 1 && parts.front() == platform::game_executable_name()) return true;
  const auto mode = entry.unix_mode();
  if (!mode) return false;
  constexpr std::uint32_t kTypeMask = 0170000;
  constexpr std::uint32_t kRegularFile = 0100000;
  const std::uint32_t type = *mode & kTypeMask;
  return (type == kRegularFile || type == 0) && (*mode & 0111) != 0;
}

Status copy_entry(zip::EntryReader& reader, platform::File& file, std::span<std::uint8_t> buffer) {
  for (;;) {
    auto count = reader.read(buffer);
    if (!count) return count.failure();
    if (*count == 0) return {};
    if (auto wrote = file.write_all(buffer.first(*count)); !wrote) return wrote.failure();
  }
}

}  // namespace

Status extract_archive(const std::filesystem::path& archive,
                       const std::filesystem::path& install_folder,
                       std::vector<std::filesystem::path>* written) {
  auto file = zip::ArchiveFile::open(archive);
  if (!file) return fail("ZIP öffnen fehlgeschlagen: ", file.error());
  auto zip = zip::ZipArchive::open(*file);
  if (!zip) return fail("ZIP lesen fehlgeschlagen: ", zip.error());

  const zip::InstallTree tree(install_folder);
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
  for (std::size_t index = 0; index < zip->size(); ++index) {
    auto reader = zip->open_entry(index);
    if (!reader) return fail("ZIP-Eintrag lesen fehlgeschlagen: ", reader.error());
    const zip::ZipEntry& entry = zip->entry(index);
    const auto parts = zip::safe_relative_path(entry.name);
    if (!parts) continue;

    if (entry.is_folder()) {
      (void)tree.create_folders(*parts, written);  // a folder that cannot be made is no failure
      continue;
    }
    auto output = tree.create_file(*parts, written);
    if (!output) return fail("Datei erstellen fehlgeschlagen: ", output.error());
    if (written != nullptr) written->push_back(join(*parts));
    Status copied = copy_entry(*reader, *output, {buffer.get(), kCopyBufferSize});
    if (copied && should_be_executable(entry, *parts)) copied = output->make_owner_executable();
    if (copied) copied = output->close();
    if (!copied) return fail("Datei schreiben fehlgeschlagen: ", copied.error());
  }

  std::error_code ignored;  // a leftover archive is replaced by the next download
  std::filesystem::remove(archive, ignored);
  return {};
}

}  // namespace selvor::zip
