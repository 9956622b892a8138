#include "sign/release_check.h"

#include "net/download.h"
#include "sign/file_signature.h"
#include "sign/signature_errors.h"

namespace selvor::sign {
namespace {

// A minisign signature file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxSignatureBytes = 64 * 1024;

}  // namespace

Status check_release_signature(const BuildSettings& settings, const std::string& file_url,
                               const std::filesystem::path& file) {
  const auto signature = net::fetch_small_file(file_url + ".minisig", kMaxSignatureBytes);
  if (!signature) {
    return fail(kSignatureErrorPrefix,
                std::string(reason::kSignatureFileMissing) + " (" + signature.error() + ")");
  }
  return verify_file_signature(file, signature.value(), settings.release_public_key);
}

}  // namespace selvor::sign
