/*
 * Turns the text of a minisign public key or signature file into fixed-size fields. Both parsers
 * split the text into lines, check their number and prefixes, decode the base64 into a blob of
 * exact size and copy the parts out by offset. A blob holds two algorithm bytes, then the key id,
 * then the key or signature. The lines are views into the caller's text, and the results hold
 * copies, so they may outlive it.
 */
#include "sign/minisign_format.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "sign/signature_errors.h"

namespace selvor::sign {
namespace {

constexpr std::string_view kUntrustedCommentPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
constexpr std::string_view kEd25519 = "Ed";
constexpr std::string_view kEd25519Prehashed = "ED";
constexpr std::size_t kAlgorithmBytes = 2;

// Lines split at LF, each without a trailing CR.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A text that ends in LF yields one last empty line: "a\n" gives "a" and "". An empty text gives
  // a single empty line.
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Removes one CR at most. A CR left on the trusted comment would become part of the message
    // and make its signature fail.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

void drop_trailing_empty_lines(std::vector<std::string_view>& lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
}

// Around the key and the signature file, as editors and copying leave it.
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

bool is_base64_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// Decodes padded standard base64 that must yield exactly `out.size()` bytes; any other character,
// a missing or extra byte fails. The characters are checked first because the decoder takes some
// bytes above 0x7F for '+' or '/', which would let two different texts stand for one signature.
template <std::size_t N>
bool decode_exactly(std::string_view base64, std::array<unsigned char, N>& out) {
  if (!std::all_of(base64.begin(), base64.end(), is_base64_character)) return false;
  std::size_t decoded = 0;
  // With no end pointer passed, the decoder fails unless it uses up the whole text, and it also
  // fails when the output is too small. Too short a result is caught by the size comparison.
  const int rc = sodium_base642bin(out.data(), out.size(), base64.data(), base64.size(), nullptr,
                                   &decoded, nullptr, sodium_base64_VARIANT_ORIGINAL);
  return rc == 0 && decoded == out.size();
}

// The view points into the blob and is valid only as long as the blob is.
std::string_view algorithm_of(const unsigned char* blob) {
  return {reinterpret_cast<const char*>(blob), kAlgorithmBytes};
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  text = trim(text, kWhiteSpace);
  if (text.empty()) return Error{std::string(reason::kNoPublicKey)};

  std::vector<std::string_view> lines = split_lines(text);
  // The comment line is optional, but two lines of which the first is not such a comment stay two
  // and are refused below.
  if (lines.size() == 2 && lines[0].starts_with(kUntrustedCommentPrefix))
    lines.erase(lines.begin());
  if (lines.size() != 1) return Error{std::string(reason::kPublicKeyMalformed)};

  // 2 + 8 + 32 = 42 bytes, which is 56 base64 characters.
  std::array<unsigned char, kAlgorithmBytes + kKeyIdBytes + kPublicKeyBytes> blob{};
  // A public key is marked "Ed" whichever way its signatures are made; "ED" occurs in signatures
  // only.
  if (!decode_exactly(lines[0], blob) || algorithm_of(blob.data()) != kEd25519) {
    return Error{std::string(reason::kPublicKeyMalformed)};
  }
  PublicKey key{};
  std::memcpy(key.key_id.data(), blob.data() + kAlgorithmBytes, kKeyIdBytes);
  std::memcpy(key.key.data(), blob.data() + kAlgorithmBytes + kKeyIdBytes, kPublicKeyBytes);
  return key;
}

Result<SignatureFile> parse_signature_file(std::string_view text) {
  if (trim(text, kWhiteSpace).empty()) return Error{std::string(reason::kSignatureFileEmpty)};

  // The untrimmed text is split, so a blank line before the first comment is refused, as is a last
  // line holding only spaces.
  std::vector<std::string_view> lines = split_lines(text);
  drop_trailing_empty_lines(lines);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedCommentPrefix) ||
      !lines[2].starts_with(kTrustedCommentPrefix)) {
    return Error{std::string(reason::kSignatureFileMalformed)};
  }

  // 2 + 8 + 64 = 74 bytes, or 100 base64 characters with padding. The global signature on the
  // fourth line has no header and decodes straight into its 64 bytes.
  std::array<unsigned char, kAlgorithmBytes + kKeyIdBytes + kSignatureBytes> blob{};
  SignatureFile file{};
  if (!decode_exactly(lines[1], blob) || !decode_exactly(lines[3], file.global_signature)) {
    return Error{std::string(reason::kSignatureFileMalformed)};
  }

  // The two markers differ only in the case of the second letter, so the comparison must stay
  // case-sensitive.
  const std::string_view algorithm = algorithm_of(blob.data());
  if (algorithm == kEd25519) {
    file.algorithm = SignatureAlgorithm::kLegacy;
  } else if (algorithm == kEd25519Prehashed) {
    file.algorithm = SignatureAlgorithm::kPrehashed;
  } else {
    return Error{std::string(reason::kAlgorithmUnsupported)};
  }
  std::memcpy(file.key_id.data(), blob.data() + kAlgorithmBytes, kKeyIdBytes);
  std::memcpy(file.signature.data(), blob.data() + kAlgorithmBytes + kKeyIdBytes, kSignatureBytes);
  file.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
  return file;
}

}  // namespace selvor::sign
