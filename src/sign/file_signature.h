#pragma once

// Checks a downloaded file against the maker's detached signature before anything unpacks or
// starts it: HTTPS alone does not protect against a compromised download server.

#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "sign/signature_errors.h"

namespace selvor::sign {

// Checks `file` against `signature_text` (the whole text of a ".minisig" file) and `public_key`
// (the key line minisign prints, or the text of its public key file). The key id, the signature
// over the trusted comment and the signature over the file must all hold. The file is read as a
// stream, except that a legacy signature (minisign -l), which signs the bytes themselves, needs
// the file in memory and is therefore accepted only for files up to 64 MiB.
// Fails with kSignatureErrorPrefix followed by one reason of signature_errors.h; an empty key
// always fails.
Status verify_file_signature(const std::filesystem::path& file, std::string_view signature_text,
                             std::string_view public_key);

}  // namespace selvor::sign
