#pragma once

// Every text a failed signature check answers with: kSignatureErrorPrefix followed by one reason.
// Callers that fetch the signature file themselves use the same prefix and reasons, e.g.
// kSignatureErrorPrefix + kSignatureFileMissing + " (Server-Fehler: 404 Not Found)".

#include <string_view>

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
inline constexpr std::string_view kFileUnreadable = "Datei nicht lesbar: ";
inline constexpr std::string_view kLegacyFileTooLarge =
    "Signatur im Altformat nur für Dateien bis 64 MiB";
inline constexpr std::string_view kCryptoUnavailable = "Kryptobibliothek nicht verfügbar";
}  // namespace reason

}  // namespace selvor::sign
