#include "sign/file_signature.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "sign/minisign_format.h"

namespace selvor::sign {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kLegacyMaxBytes = 64 * 1024 * 1024;

Error refuse(std::string_view reason) { return fail(kSignatureErrorPrefix, reason); }

Error unreadable(std::string_view system_message) {
  return refuse(std::string(reason::kFileUnreadable) + std::string(system_message));
}

// Hands `file` to `consume` in chunks of at most kChunkBytes; `consume` answers false to stop.
Status read_in_chunks(const std::filesystem::path& file,
                      const std::function<bool(const unsigned char*, std::size_t)>& consume) {
  auto opened = platform::File::open_for_reading(file);
  if (!opened) return unreadable(opened.error());
  std::vector<unsigned char> buffer(kChunkBytes);
  for (std::uint64_t offset = 0;;) {
    auto count = opened->read_at(offset, buffer);
    if (!count) return unreadable(count.error());
    if (*count == 0 || !consume(buffer.data(), *count)) return {};
    offset += *count;
  }
}

// The message that the file signature covers: the BLAKE2b-512 hash of the file, computed as it
// streams past.
Result<std::vector<unsigned char>> prehashed_message(const std::filesystem::path& file) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  Status streamed = read_in_chunks(file, [&](const unsigned char* data, std::size_t size) {
    crypto_generichash_update(&state, data, size);
    return true;
  });
  if (!streamed) return streamed.failure();
  std::vector<unsigned char> hash(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

// The message for a legacy signature: the file's bytes themselves, which Ed25519 cannot take in
// pieces, so their size is bounded.
Result<std::vector<unsigned char>> legacy_message(const std::filesystem::path& file) {
  std::vector<unsigned char> bytes;
  bool too_large = false;
  Status streamed = read_in_chunks(file, [&](const unsigned char* data, std::size_t size) {
    too_large = bytes.size() + size > kLegacyMaxBytes;
    if (!too_large) bytes.insert(bytes.end(), data, data + size);
    return !too_large;
  });
  if (!streamed) return streamed.failure();
  if (too_large) return refuse(reason::kLegacyFileTooLarge);
  return bytes;
}

bool signature_holds(const std::array<unsigned char, kSignatureBytes>& signature,
                     const unsigned char* message, std::size_t size, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, size, key.key.data()) == 0;
}

}  // namespace

Status verify_file_signature(const std::filesystem::path& file, std::string_view signature_text,
                             std::string_view public_key) {
  if (sodium_init() < 0) return refuse(reason::kCryptoUnavailable);

  Result<PublicKey> key = parse_public_key(public_key);
  if (!key) return refuse(key.error());
  Result<SignatureFile> signature = parse_signature_file(signature_text);
  if (!signature) return refuse(signature.error());
  if (signature->key_id != key->key_id) return refuse(reason::kWrongKey);

  // The trusted comment is checked first: it needs no reading of a possibly large file.
  std::vector<unsigned char> commented(signature->signature.begin(), signature->signature.end());
  commented.insert(commented.end(), signature->trusted_comment.begin(),
                   signature->trusted_comment.end());
  if (!signature_holds(signature->global_signature, commented.data(), commented.size(), *key)) {
    return refuse(reason::kTrustedCommentInvalid);
  }

  Result<std::vector<unsigned char>> message =
      signature->algorithm == SignatureAlgorithm::kPrehashed ? prehashed_message(file)
                                                             : legacy_message(file);
  if (!message) return message.failure();
  if (!signature_holds(signature->signature, message->data(), message->size(), *key)) {
    return refuse(reason::kSignatureInvalid);
  }
  return {};
}

}  // namespace selvor::sign
