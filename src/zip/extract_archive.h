#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "zip/zip_archive.h"

namespace selvor::zip {

// How many workers unpack an archive unless told otherwise: one per core.
std::size_t default_worker_count();

// Unpacks the ZIP archive `archive` into `install_folder`; the archive stays. Entries are decoded
// and written on `workers` threads (the calling one among them); their folders and files are
// created in directory order. Fails at the first problem in directory order with one of these texts
// followed by the description:
//   "ZIP öffnen fehlgeschlagen: "          the archive cannot be opened
//   "ZIP lesen fehlgeschlagen: "           it is no readable ZIP archive
//   "ZIP-Eintrag lesen fehlgeschlagen: "   an entry cannot be read (encrypted, unknown method, ...)
//   "Datei erstellen fehlgeschlagen: "     an output file cannot be created
//   "Datei schreiben fehlgeschlagen: "     entry data is corrupt, not of the declared size or
//   CRC-32,
//                                          or cannot be written
// or, before any entry is taken, with kNoThreadText when not every worker can be started.
// Files written before a failure stay, and so do those of later entries that were already under
// way (they stop at once).
//
// Entries with unsafe names (see zip::safe_relative_path) are skipped silently. Of entries that
// name the same file, the last in directory order gives it its content. Folder entries
// become folders; a failure to create a folder is ignored. Only an entry's data is taken, never its
// permissions or times, and a link entry becomes a file holding the link's text — except that the
// game executable at the top and entries made on Unix whose mode is executable become executable
// by the owner. Nothing is ever written outside `install_folder`.
//
// Appends the path, relative to `install_folder`, of every file it wrote and every folder it
// created to `*written` (when not null), in directory order, also when it fails part way; each
// path once, a file that several entries wrote where the first of them made it. Blocks: run it on
// a worker.
Status extract_archive(const std::filesystem::path& archive,
                       const std::filesystem::path& install_folder,
                       std::vector<std::filesystem::path>* written,
                       std::size_t workers = default_worker_count());

// Unpacks the entries of `zip` whose flag in `*selected` is set (every entry when it is null) as
// extract_archive does, with its texts from "ZIP-Eintrag lesen fehlgeschlagen: " on. The other
// entries are not read. `*executable`, when given, says per entry whether its file becomes
// executable in place of the entry's mode (the game executable at the top always does): for a
// directory whose mode bits nobody signed.
Status extract_entries(const ZipArchive& zip, const std::filesystem::path& install_folder,
                       const std::vector<bool>* selected,
                       std::vector<std::filesystem::path>* written,
                       const std::vector<bool>* executable = nullptr,
                       std::size_t workers = default_worker_count());

}  // namespace selvor::zip
