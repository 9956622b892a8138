#include "install/file_list_fetch.h"

#include "net/download.h"
#include "net/http_status.h"
#include "net/update_server.h"
#include "sign/release_check.h"
#include "sign/signature_errors.h"

namespace selvor {
namespace {

// A list of some ten thousand files takes about two megabytes.
constexpr std::size_t kMaxListBytes = net::kMaxFileListBytes;

}  // namespace

Result<FileListFetch> fetch_file_list(const BuildSettings& settings, std::string_view version,
                                      const net::TransferOptions& options) {
  const std::string url = net::server_url(settings, kFileListName);
  auto text = net::fetch_small_file(url, kMaxListBytes, options);
  if (!text) {
    return FileListFetch{std::nullopt, net::names_missing_file(text.failure()) ? "" : text.error()};
  }

  auto signature = sign::fetch_release_signature(settings, url, options);
  if (!signature) return signature.failure();
  if (Status bound = signature->require_version(version); !bound) return bound.failure();
  const Status trusted = signature->check.verify_whole(
      {reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
  if (!trusted) return trusted.failure();

  auto list = parse_file_list(*text);
  if (!list) return FileListFetch{std::nullopt, list.error()};
  // Signed for this version yet describing another: a maker's mistake that must not mix releases.
  if (list->game_version != version) {
    return fail(sign::kSignatureErrorPrefix,
                std::string(sign::reason::kOtherVersion) + list->game_version);
  }
  return FileListFetch{std::move(*list), ""};
}

}  // namespace selvor
