#pragma once

#include <string>

#include "core/app_context.h"
#include "core/result.h"
#include "net/transfer_options.h"
#include "sign/file_signature.h"

namespace selvor::sign {

// Fetches the detached signature published beside `file_url` (file_url + ".minisig") and prepares
// its check with the build's release public key, before the file itself is fetched: a missing or
// malformed signature, or one by another maker's key, fails before any of the file is
// downloaded. Fails with "Signaturprüfung fehlgeschlagen: " and the reason.
Result<SignatureCheck> fetch_release_signature(const BuildSettings& settings,
                                               const std::string& file_url,
                                               const net::TransferOptions& options = {});

}  // namespace selvor::sign
