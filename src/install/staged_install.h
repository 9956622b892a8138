#pragma once

#include <filesystem>

#include "core/result.h"

namespace selvor {

// Installs the verified game archive `archive` (which lies in `install_folder`) so that nothing
// that fails leaves a broken game, for a first installation and an update alike. The new files
// are unpacked into the staging folder (kStagingFolderName) first, on the install folder's own
// file system, so that they can be renamed into place:
//   - a staging folder left by an earlier run that was killed is cleared;
//   - the space the unpacked files need is checked against the file system's free space;
//   - the archive is unpacked into the staging folder, every entry checked on the way;
//   - only then are the new files moved into place; a move that fails puts back what was moved;
//   - files the previous installation recorded and the new archive no longer holds are removed,
//     files nobody installed (saved games, settings the game wrote) stay;
//   - the install record then lists exactly the new files, and the archive is deleted.
// Any failure before the last move leaves the install folder as it was and keeps the archive, so
// that a retry needs no new download. Fails with the unpacking's error texts
// (zip::extract_archive), "Nicht genug Speicherplatz: ...", "Ordner erstellen fehlgeschlagen: "
// when the staging folder cannot be made, or "Datei erstellen fehlgeschlagen: " when a new file
// cannot take its place. Blocks: run it on a worker.
Status install_archive(const std::filesystem::path& archive,
                       const std::filesystem::path& install_folder);

}  // namespace selvor
