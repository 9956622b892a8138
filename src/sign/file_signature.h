#pragma once

// Checks a downloaded file against the maker's detached signature before anything unpacks or
// starts it: HTTPS alone does not protect against a compromised download server.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/content_listener.h"
#include "core/result.h"
#include "sign/blake2b.h"
#include "sign/minisign_format.h"
#include "sign/signature_errors.h"

namespace selvor::sign {

// One file's signature, checked as far as it can be without the file (the key, the key id, the
// signature over the trusted comment), then fed the file's bytes as they stream past, so that a
// download is checked without a second read of what it wrote. A legacy signature (minisign -l),
// which signs the bytes themselves, reads the file at the end instead, and therefore accepts only
// files up to 64 MiB.
class SignatureCheck final : public ContentListener {
 public:
  // `signature_text` is the whole text of a ".minisig" file, `public_key` the key line minisign
  // prints or the text of its public key file. `next_public_key`, when given, is trusted as well:
  // the key a maker moves to, so that launchers built before the move accept releases signed
  // after it. The signature's key id picks the key. Fails with kSignatureErrorPrefix and one
  // reason of signature_errors.h; an empty key always fails.
  static Result<SignatureCheck> prepare(std::string_view signature_text,
                                        std::string_view public_key,
                                        std::string_view next_public_key = {});

  SignatureCheck(SignatureCheck&&) noexcept;
  SignatureCheck& operator=(SignatureCheck&&) noexcept;
  ~SignatureCheck() override;

  void restart() override;
  void consume(std::span<const std::uint8_t> bytes) override;

  // The signed trusted comment: checked against the key before anything else.
  const std::string& trusted_comment() const { return signature_.trusted_comment; }

  // Whether the check takes the file's bytes through consume(); a legacy one reads the file itself.
  bool consumes_bytes() const { return signature_.algorithm == SignatureAlgorithm::kPrehashed; }

  // The BLAKE2b-512 of the bytes consume() took since the last restart(), in lower-case hex: what a
  // prehashed signature signs, so that other signed records can name the file by it without a
  // second hash. Nothing for a legacy signature, or when the hash could not be computed.
  std::optional<std::string> content_hash_hex() const;

  // Whether the signature holds for `file`, whose bytes, all of them in order, were handed to
  // consume() since the last restart().
  Status verify(const std::filesystem::path& file) const;

  // Whether the signature holds for `bytes`, a whole file held in memory (a version text, a file
  // list); starts the hash afresh.
  Status verify_whole(std::span<const std::uint8_t> bytes);

 private:
  SignatureCheck(const PublicKey& key, SignatureFile signature);
  Status verdict_for(const std::filesystem::path& file) const;

  PublicKey key_;
  SignatureFile signature_;
  Blake2b512 hash_;
};

// Checks `file` against `signature_text` and `public_key` (as SignatureCheck::prepare takes
// them), reading the file as a stream.
Status verify_file_signature(const std::filesystem::path& file, std::string_view signature_text,
                             std::string_view public_key);

}  // namespace selvor::sign
