/*
 * Decides whether a minisign signature holds for a file or for bytes in memory. Preparing a check
 * parses the texts, settles on a key and verifies the signed comment; after that the check takes
 * bytes and gives a verdict. A prehashed signature is checked against the running BLAKE2b hash, so
 * all bytes must pass through consume before verify, while a legacy one is checked against the
 * bytes themselves. Verdicts on content are logged together with the signed comment, and refusals
 * made here carry the signature error prefix.
 */
#include "sign/file_signature.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/failure_texts.h"
#include "core/launcher_log.h"
#include "platform/file.h"

namespace selvor::sign {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kLegacyMaxBytes = 64 * 1024 * 1024;

Error refuse(std::string_view reason) { return fail(kSignatureErrorPrefix, reason); }

Error unreadable(std::string_view system_message) {
  return refuse(std::string(kFileUnreadable) + std::string(system_message));
}

// Hands `file` to `consume` in chunks of at most kChunkBytes; `consume` answers false to stop.
Status read_in_chunks(const std::filesystem::path& file,
                      const std::function<bool(std::span<const std::uint8_t>)>& consume) {
  if (Status read = platform::read_in_pieces(file, kChunkBytes, consume); !read) {
    return unreadable(read.error());
  }
  return {};
}

// The message for a legacy signature: the file's bytes themselves, which Ed25519 cannot take in
// pieces, so their size is bounded.
Result<std::vector<unsigned char>> legacy_message(const std::filesystem::path& file) {
  std::vector<unsigned char> bytes;
  // Lives outside the lambda, so that stopping for size can be told apart from a failed read.
  bool too_large = false;
  Status streamed = read_in_chunks(file, [&](std::span<const std::uint8_t> chunk) {
    // Tested before the chunk is added, so the buffer does not grow past the limit. A file of
    // exactly 64 MiB, 1024 full chunks, passes; one more byte stops the reading.
    too_large = bytes.size() + chunk.size() > kLegacyMaxBytes;
    if (!too_large) bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return !too_large;
  });
  if (!streamed) return streamed.failure();
  if (too_large) return refuse(reason::kLegacyFileTooLarge);
  return bytes;
}

bool signature_holds(const std::array<unsigned char, kSignatureBytes>& signature,
                     const unsigned char* message, std::size_t size, const PublicKey& key) {
  // libsodium answers 0 for a valid signature and -1 otherwise.
  return crypto_sign_verify_detached(signature.data(), message, size, key.key.data()) == 0;
}

// A verdict on a file's bytes, as the log shows it: the signed comment names the file, its version
// and when it was published.
Status logged_verdict(const std::string& trusted_comment, Status verdict) {
  log_line("sign", "signature \"" + trusted_comment + "\"" +
                       (verdict ? " holds for the file" : " refused: " + verdict.error()));
  return verdict;
}

}  // namespace

SignatureCheck::SignatureCheck(const PublicKey& key, SignatureFile signature)
    : key_(key), signature_(std::move(signature)) {}

SignatureCheck::SignatureCheck(SignatureCheck&&) noexcept = default;
SignatureCheck& SignatureCheck::operator=(SignatureCheck&&) noexcept = default;
SignatureCheck::~SignatureCheck() = default;

Result<SignatureCheck> SignatureCheck::prepare(std::string_view signature_text,
                                               std::string_view public_key,
                                               std::string_view next_public_key) {
  // Must come before the check is constructed, because its hash uses libsodium on Windows. A
  // return of 1 means the library was set up already and is no failure.
  if (sodium_init() < 0) return refuse(reason::kCryptoUnavailable);

  Result<PublicKey> key = parse_public_key(public_key);
  if (!key) return refuse(key.error());
  Result<SignatureFile> signature = parse_signature_file(signature_text);
  if (!signature) return refuse(signature.error());
  // The second key is parsed only when the first does not match, so a malformed next key goes
  // unnoticed as long as signatures carry the first key's id.
  if (signature->key_id != key->key_id && !next_public_key.empty()) {
    Result<PublicKey> next = parse_public_key(next_public_key);
    if (!next) return refuse(next.error());
    if (signature->key_id == next->key_id) key = std::move(next);
  }
  // Compares again, because neither key may have matched. The id only selects a key; the proof is
  // the signature check below.
  if (signature->key_id != key->key_id) return refuse(reason::kWrongKey);

  // The global signature covers the 64 signature bytes followed directly by the comment, so the
  // two are joined in that order. This ties the comment to this one signature: a comment taken
  // from another signature file fails here.
  std::vector<unsigned char> commented(signature->signature.begin(), signature->signature.end());
  commented.insert(commented.end(), signature->trusted_comment.begin(),
                   signature->trusted_comment.end());
  if (!signature_holds(signature->global_signature, commented.data(), commented.size(), *key)) {
    return refuse(reason::kTrustedCommentInvalid);
  }
  return SignatureCheck(*key, std::move(signature).value());
}

void SignatureCheck::restart() { hash_.restart(); }

void SignatureCheck::consume(std::span<const std::uint8_t> bytes) {
  // Bytes for a legacy signature are dropped, as the hash would not be used.
  if (consumes_bytes()) hash_.update(bytes);
}

std::optional<std::string> SignatureCheck::content_hash_hex() const {
  if (!consumes_bytes()) return std::nullopt;
  const std::optional<Blake2b512::Digest> digest = hash_.digest();
  if (!digest) return std::nullopt;
  // 128 hex characters and the terminator, which the returned string leaves out.
  std::array<char, 2 * Blake2b512::kBytes + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest->data(), digest->size());
  return std::string(hex.data(), 2 * Blake2b512::kBytes);
}

Status SignatureCheck::verify(const std::filesystem::path& file) const {
  return logged_verdict(trusted_comment(), verdict_for(file));
}

Status SignatureCheck::verdict_for(const std::filesystem::path& file) const {
  std::vector<unsigned char> message;
  // The signed message is the 64-byte digest for a prehashed signature and the file's content for
  // a legacy one. In the first case `file` is not opened, so the verdict is about the bytes
  // consumed.
  if (consumes_bytes()) {
    const std::optional<Blake2b512::Digest> digest = hash_.digest();
    if (!digest) return refuse(reason::kCryptoUnavailable);
    message.assign(digest->begin(), digest->end());
  } else {
    Result<std::vector<unsigned char>> bytes = legacy_message(file);
    if (!bytes) return bytes.failure();
    message = std::move(bytes).value();
  }
  if (!signature_holds(signature_.signature, message.data(), message.size(), key_)) {
    return refuse(reason::kSignatureInvalid);
  }
  return {};
}

Status SignatureCheck::verify_whole(std::span<const std::uint8_t> bytes) {
  if (consumes_bytes()) {
    restart();
    consume(bytes);
    // An empty path will do, since a prehashed check does not read the file.
    return verify({});
  }
  // Starts out as success. The bytes are checked directly here, because verify would read a legacy
  // file from disk; the 64 MiB limit does not apply on this path.
  Status verdict;
  if (!signature_holds(signature_.signature, bytes.data(), bytes.size(), key_)) {
    verdict = refuse(reason::kSignatureInvalid);
  }
  return logged_verdict(trusted_comment(), std::move(verdict));
}

Status verify_file_signature(const std::filesystem::path& file, std::string_view signature_text,
                             std::string_view public_key) {
  Result<SignatureCheck> check = SignatureCheck::prepare(signature_text, public_key);
  if (!check) return check.failure();
  // A legacy check reads the file inside verify, so streaming it first would read it twice.
  if (!check->consumes_bytes()) return check->verify(file);
  Status streamed = read_in_chunks(file, [&](std::span<const std::uint8_t> chunk) {
    check->consume(chunk);
    return true;
  });
  if (!streamed) return streamed;
  return check->verify(file);
}

}  // namespace selvor::sign
