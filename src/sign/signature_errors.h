#pragma once

// Every text a failed signature check answers with: kSignatureErrorPrefix followed by one reason.
// Callers that fetch the signature file themselves use the same prefix and reasons, e.g.
// kSignatureErrorPrefix + kSignatureFileMissing + " (Server-Fehler: 404 Not Found)".

#include <string_view>

#include "core/failure_texts.h"

namespace selvor::sign {

inline constexpr std::string_view kSignatureErrorPrefix = "Signaturprüfung fehlgeschlagen: ";

namespace reason {
inline constexpr std::string_view kNoPublicKey = "kein öffentlicher Schlüssel konfiguriert";
inline constexpr std::string_view kPublicKeyMalformed = "öffentlicher Schlüssel fehlerhaft";
inline constexpr std::string_view kSignatureFileMissing = "Signaturdatei fehlt";
inline constexpr std::string_view kSignatureFileEmpty = "Signaturdatei leer";
inline constexpr std::string_view kSignatureFileMalformed = "Signaturdatei fehlerhaft";
inline constexpr std::string_view kAlgorithmUnsupported = "Signaturverfahren nicht unterstützt";
inline constexpr std::string_view kWrongKey = "falscher Schlüssel";
inline constexpr std::string_view kTrustedCommentInvalid = "Kommentarsignatur ungültig";
inline constexpr std::string_view kSignatureInvalid = "Signatur ungültig";
// Followed by the system's message.
inline constexpr std::string_view kLegacyFileTooLarge =
    "Signatur im Altformat nur für Dateien bis 64 MiB";
inline constexpr std::string_view kCryptoUnavailable = "Kryptobibliothek nicht verfügbar";
// The trusted comment does not say which file, version and time the signature is for.
inline constexpr std::string_view kBindingMissing = "Signatur nennt weder Datei noch Version";
inline constexpr std::string_view kBindingMalformed = "Angaben der Signatur fehlerhaft";
// Followed by the name or version the signature names.
inline constexpr std::string_view kOtherFile = "Signatur gilt für eine andere Datei: ";
inline constexpr std::string_view kOtherVersion = "Signatur gilt für eine andere Version: ";
// Followed by the offered and the installed version, e.g. "0.9.0 (installiert: 1.0.0)".
inline constexpr std::string_view kNotNewer = "angebotene Version ist nicht neuer: ";
// A version statement older than one already accepted: a server replaying an old release.
inline constexpr std::string_view kReplayed = "Versionsangabe älter als eine bereits erhaltene";
// Followed by the statement's date, e.g. "2026-01-31".
inline constexpr std::string_view kOutOfDate =
    "Versionsangabe des Update-Servers ist veraltet, vom ";
}  // namespace reason

}  // namespace selvor::sign
