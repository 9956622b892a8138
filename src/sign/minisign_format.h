#pragma once

// Reading the two texts of a detached signature as the minisign tool writes them: the public key
// line and the four-line signature file. Only the layout is checked here; whether the signature
// holds is decided in file_signature.cc.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace selvor::sign {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;

using KeyId = std::array<unsigned char, kKeyIdBytes>;

struct PublicKey {
  KeyId key_id;
  std::array<unsigned char, kPublicKeyBytes> key;
};

// "Ed" signs the file's bytes themselves; "ED" signs their BLAKE2b-512 hash, so the file can be
// checked as a stream.
enum class SignatureAlgorithm { kLegacy, kPrehashed };

struct SignatureFile {
  SignatureAlgorithm algorithm;
  KeyId key_id;
  std::array<unsigned char, kSignatureBytes> signature;
  // The text after "trusted comment: ", without the line ending; covered by global_signature.
  std::string trusted_comment;
  // Signs `signature` followed by `trusted_comment`.
  std::array<unsigned char, kSignatureBytes> global_signature;
};

// Accepts the base64 key line alone or the key file's text (an "untrusted comment: " line, then
// the key line); surrounding white space and CR LF line endings are allowed. Fails with one of the
// reasons of signature_errors.h.
Result<PublicKey> parse_public_key(std::string_view text);

// Accepts exactly the four lines of a signature file, LF or CR LF endings, a final line ending
// and trailing empty lines. Fails with one of the reasons of signature_errors.h.
Result<SignatureFile> parse_signature_file(std::string_view text);

}  // namespace selvor::sign
