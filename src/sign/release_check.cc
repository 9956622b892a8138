#include "sign/release_check.h"

#include "net/download.h"
#include "sign/signature_errors.h"

namespace selvor::sign {
namespace {

// A minisign signature file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxSignatureBytes = net::kMaxSignatureBytes;

}  // namespace

Result<SignatureCheck> fetch_release_signature(const BuildSettings& settings,
                                               const std::string& file_url,
                                               const net::TransferOptions& options) {
  const auto signature = net::fetch_small_file(file_url + ".minisig", kMaxSignatureBytes, options);
  if (!signature) {
    return fail(kSignatureErrorPrefix,
                std::string(reason::kSignatureFileMissing) + " (" + signature.error() + ")");
  }
  return SignatureCheck::prepare(signature.value(), settings.release_public_key);
}

}  // namespace selvor::sign
