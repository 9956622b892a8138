/*
 * Settles what can be known about a release file's signature before the file's own bytes are
 * there. fetch_release_signature downloads the signature text, prepares the check with the build's
 * two keys, and compares the file name in the trusted comment with the last segment of the URL.
 * The result carries both the prepared check and the binding, because the caller still has to
 * verify the content and call require_version.
 */
#include "sign/release_check.h"

#include <utility>

#include "core/launcher_log.h"
#include "net/download.h"
#include "net/http_status.h"
#include "net/response_limits.h"
#include "sign/signature_errors.h"

namespace selvor::sign {
namespace {

// The file name the URL asks for: its last path segment.
std::string_view file_name_of(std::string_view url) {
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is the
  // name; "a/b/version.txt" gives "version.txt".
  return url.substr(url.find_last_of('/') + 1);
}

// The signature checked with the build's keys and bound to the file name `name`.
Result<ReleaseSignature> prepare_release_signature(const BuildSettings& settings,
                                                   std::string_view signature_text,
                                                   std::string_view name) {
  auto check = SignatureCheck::prepare(signature_text, settings.release_public_key,
                                       settings.release_next_public_key);
  // This failure is passed on unchanged, while a binding error gets the signature prefix here.
  if (!check) return check.failure();
  auto binding = parse_release_binding(check->trusted_comment());
  if (!binding) return fail(kSignatureErrorPrefix, binding.error());
  if (binding->name != name) {
    return fail(kSignatureErrorPrefix, std::string(reason::kOtherFile) + binding->name);
  }
  return ReleaseSignature{std::move(check).value(), std::move(binding).value()};
}

}  // namespace

Status ReleaseSignature::require_version(std::string_view version) const {
  // Compared as text, so "1.0" does not match "1.0.0".
  if (binding.version == version) return {};
  return fail(kSignatureErrorPrefix, std::string(reason::kOtherVersion) + binding.version);
}

Result<ReleaseSignature> fetch_release_signature(const BuildSettings& settings,
                                                 const std::string& file_url,
                                                 const net::TransferOptions& options) {
  const std::string name(file_name_of(file_url));
  const auto signature =
      net::fetch_small_file(file_url + ".minisig", net::kMaxSignatureBytes, options);
  if (!signature) {
    if (!net::names_missing_file(signature.failure())) return signature.failure();
    log_line("sign", "signature of " + name + " refused: missing");
    return fail(kSignatureErrorPrefix,
                std::string(reason::kSignatureFileMissing) + " (" + signature.error() + ")");
  }
  auto prepared = prepare_release_signature(settings, signature.value(), name);
  // Both outcomes are logged; acceptance at this point says nothing yet about the file's content.
  log_line("sign", "signature of " + name +
                       (prepared ? " accepted before the file, version " + prepared->binding.version
                                 : " refused: " + prepared.error()));
  return prepared;
}

}  // namespace selvor::sign
