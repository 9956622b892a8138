#pragma once

#include <filesystem>

#include "core/result.h"
#include "sign/file_signature.h"

namespace selvor {

// Starts the downloaded launcher installer with "/S" from the very file whose signature is
// checked: the file is held open (on Windows so that nobody can write, rename or delete it), its
// bytes are read through that handle into `signature`, which must hold for them, and it is started
// while still held. Fails with the signature's error (the installer is then deleted), or with
// "Installer starten fehlgeschlagen: " and the system's message.
Status start_checked_installer(const std::filesystem::path& installer,
                               sign::SignatureCheck& signature);

}  // namespace selvor
