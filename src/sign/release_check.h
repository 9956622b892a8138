#pragma once

#include <filesystem>
#include <string>

#include "core/app_context.h"
#include "core/result.h"

namespace selvor::sign {

// Fetches the detached signature published beside `file_url` (file_url + ".minisig") and checks
// the downloaded `file` against it with the build's release public key. Fails with
// "Signaturprüfung fehlgeschlagen: " and the reason.
Status check_release_signature(const BuildSettings& settings, const std::string& file_url,
                               const std::filesystem::path& file);

}  // namespace selvor::sign
