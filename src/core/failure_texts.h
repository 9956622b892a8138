#pragma once

// The beginnings of the German error texts that more than one place answers with, each followed
// by the system's, the server's or the archive's own description: written once, so that the same
// failure always reads the same.

#include <string_view>

namespace selvor {

inline constexpr std::string_view kCreateFolderFailed = "Ordner erstellen fehlgeschlagen: ";
inline constexpr std::string_view kCreateFileFailed = "Datei erstellen fehlgeschlagen: ";
inline constexpr std::string_view kCreateTemporaryFailed = "Temp-Datei erstellen fehlgeschlagen: ";
inline constexpr std::string_view kWriteFailed = "Schreib-Fehler: ";
inline constexpr std::string_view kFileUnreadable = "Datei nicht lesbar: ";
inline constexpr std::string_view kUnpackFailed = "Entpack-Fehler: ";
inline constexpr std::string_view kOpenFailed = "Öffnen fehlgeschlagen: ";
inline constexpr std::string_view kStartInstallerFailed = "Installer starten fehlgeschlagen: ";
inline constexpr std::string_view kInternalError = "Interner Fehler: ";

}  // namespace selvor
