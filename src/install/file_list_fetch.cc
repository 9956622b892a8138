#include "install/file_list_fetch.h"

#include <system_error>

#include "net/download.h"
#include "net/update_server.h"
#include "platform/file.h"
#include "sign/release_check.h"

namespace selvor {
namespace {

// A list of some ten thousand files takes about two megabytes.
constexpr std::size_t kMaxListBytes = net::kMaxFileListBytes;

// Whether the fetch failed because the server has no such file.
bool is_absent(const std::string& error) {
  return error.starts_with("Server-Fehler: 404") || error.starts_with("Server-Fehler: 410");
}

Status write_scratch(const std::filesystem::path& file, const std::string& bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  auto created = platform::File::create(file);
  if (!created) return created.failure();
  if (Status wrote = created->write_all(bytes); !wrote) return wrote;
  return created->close();
}

}  // namespace

Result<FileListFetch> fetch_file_list(const BuildSettings& settings,
                                      const std::filesystem::path& scratch_file,
                                      const net::TransferOptions& options) {
  const std::string url = net::server_url(settings, kFileListName);
  auto text = net::fetch_small_file(url, kMaxListBytes, options);
  if (!text) return FileListFetch{std::nullopt, is_absent(text.error()) ? "" : text.error()};

  auto signature = sign::fetch_release_signature(settings, url, options);
  if (!signature) return signature.failure();
  if (Status written = write_scratch(scratch_file, *text); !written) {
    return FileListFetch{std::nullopt, written.error()};
  }
  signature->consume({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
  const Status trusted = signature->verify(scratch_file);
  std::error_code ignored;
  std::filesystem::remove(scratch_file, ignored);
  if (!trusted) return trusted.failure();

  auto list = parse_file_list(*text);
  if (!list) return FileListFetch{std::nullopt, list.error()};
  return FileListFetch{std::move(*list), ""};
}

}  // namespace selvor
