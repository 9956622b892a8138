#pragma once

#include <string>
#include <string_view>

#include "core/app_context.h"
#include "core/result.h"
#include "net/transfer_options.h"
#include "sign/file_signature.h"
#include "sign/release_binding.h"

namespace selvor::sign {

// A release file's signature, checked as far as it can be before the file arrives: by the build's
// key, over a trusted comment that binds it to this file's name.
struct ReleaseSignature {
  SignatureCheck check;
  ReleaseBinding binding;

  // Fails with "Signaturprüfung fehlgeschlagen: " when the signature names another version.
  Status require_version(std::string_view version) const;
};

// Fetches the detached signature published beside `file_url` (file_url + ".minisig") and prepares
// its check with the build's release keys, before the file itself is fetched: a missing or
// malformed signature, one by another maker's key, or one made for a file of another name fails
// before any of the file is downloaded, with "Signaturprüfung fehlgeschlagen: " and the reason. A
// server that cannot be reached, or answers with an error other than "no such file", fails with the
// download's own text ("Download fehlgeschlagen: ...", "Server-Fehler: ..."): an offline server is
// no sign of tampering.
Result<ReleaseSignature> fetch_release_signature(const BuildSettings& settings,
                                                 const std::string& file_url,
                                                 const net::TransferOptions& options = {});

}  // namespace selvor::sign
