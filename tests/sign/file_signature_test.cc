/*
 * Checks that signature verification accepts what a genuine key has signed and refuses everything
 * else with an exact German reason. The helpers split a valid signature text into lines, decode
 * its signature line to bytes, and put both back together after one part has been changed. A
 * refusal case therefore differs from a good signature in a known place. Two signing keys are made
 * once and shared by the tests, while each test writes its files to a temporary folder of its own.
 * One table covers accepted spellings, one covers refusals, and a last test covers the size limit
 * of the legacy form.
 */
#include "sign/file_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/sign/signing_fixture.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

using test::SigningKey;

// Bytes that look like nothing in particular, so a hash or signature over them is not trivial.
std::string sample_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The xorshift state must not start at zero: shifting and XORing zero gives zero again, and
  // every byte would be the same. The fixed start makes each run produce the same bytes, and a
  // shorter result is the beginning of a longer one.
  std::uint32_t state = 2463534242U;
  for (char& byte : bytes) {
    state ^= state << 13U;
    state ^= state >> 17U;
    state ^= state << 5U;
    byte = static_cast<char>(state & 0xFFU);
  }
  return bytes;
}

// Only text that ends in LF counts as a line, so "a\nb" gives just "a". Empty lines are kept, and
// a CR before the LF stays part of its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The ending follows every line, the last one too, so this undoes lines_of for text that ends in
// LF. With "\r\n" it gives the same lines as a Windows editor would save them.
std::string joined(const std::vector<std::string>& lines, std::string_view ending = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(ending);
  return text;
}

// The index counts from zero: 0 is the untrusted comment, 1 the signature, 2 the trusted comment,
// 3 the global signature. An index past the end throws through at(), so a case cannot silently
// test an unchanged text.
std::string with_line(const std::string& signature, std::size_t index, const std::string& line) {
  std::vector<std::string> lines = lines_of(signature);
  lines.at(index) = line;
  return joined(lines);
}

std::vector<unsigned char> base64_decoded(const std::string& text) {
  // Base64 turns four characters into at most three bytes, so the text's own length is always room
  // enough. The real size is cut to fit after decoding.
  std::vector<unsigned char> bytes(text.size());
  std::size_t size = 0;
  // EXPECT is used because ASSERT cannot return from a function that has a result. With no
  // characters to ignore and no end pointer, the call fails on anything left over after the base64
  // text.
  EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  bytes.resize(size);
  return bytes;
}

std::string base64_encoded(const std::vector<unsigned char>& bytes) {
  // The macro's length includes a terminating NUL. The 74 bytes of a signature line need 100
  // characters, the last of them one '=' of padding, so the buffer has 101.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// The signature line's bytes: algorithm (2), key id (8), signature (64).
std::vector<unsigned char> signature_blob(const std::string& signature) {
  return base64_decoded(lines_of(signature).at(1));
}

std::string with_signature_blob(const std::string& signature,
                                const std::vector<unsigned char>& blob) {
  // The trusted comment and the global signature stay as they were in the given text. A changed
  // blob thus meets a global signature made for the old one.
  return with_line(signature, 1, base64_encoded(blob));
}

class FileSignature : public ::testing::Test {
 protected:
  // Key pairs are made once for the suite, as no test changes them.
  static void SetUpTestSuite() {
    key_ = std::make_unique<SigningKey>();
    other_key_ = std::make_unique<SigningKey>();
  }
  static void TearDownTestSuite() {
    key_.reset();
    other_key_.reset();
  }

  // Returns the full path, so a test can sign and verify the same file without building the path
  // again.
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path file = dir_.path() / name;
    test::write_file(file, bytes);
    return file;
  }

  static std::unique_ptr<SigningKey> key_;
  static std::unique_ptr<SigningKey> other_key_;
  test::TempDir dir_;
};

std::unique_ptr<SigningKey> FileSignature::key_;
std::unique_ptr<SigningKey> FileSignature::other_key_;

TEST_F(FileSignature, AcceptsWhatMinisignSigns) {
  // Three spellings of one public key: the bare base64 line, the whole key file with its comment
  // line, and that file with CRLF endings, leading spaces and blank lines at the end.
  const std::vector<std::string> key_texts = {
      key_->public_key_line(), key_->public_key_file_text(),
      "  " + joined(lines_of(key_->public_key_file_text()), "\r\n") + "\n\n"};
  // Sizes around the 64 KiB reading chunk, so a fault at a chunk border shows.
  for (const std::size_t size : {0UL, 1UL, 65535UL, 65536UL, 3 * 65536UL + 17}) {
    // The pre-hashed form signs a BLAKE2b hash of the file, the legacy form the content itself, so
    // the sizes are tried with both. 65535 ends one byte short of a chunk, 65536 fills it, and 3 *
    // 65536 + 17 leaves 17 bytes for a fourth read. With three keys and four signature texts this
    // makes 5 * 2 * 3 * 4 = 120 checks.
    for (const auto form : {SigningKey::Form::kPrehashed, SigningKey::Form::kLegacy}) {
      const auto file = write("release.bin", sample_bytes(size));
      const std::string signature = key_->sign(file, form);
      std::string without_final_newline = signature;
      // The signature text ends in LF, so this drops just the last line ending.
      without_final_newline.pop_back();
      const std::vector<std::string> signature_texts = {signature,
                                                        joined(lines_of(signature), "\r\n"),
                                                        signature + "\n\n", without_final_newline};
      for (const std::string& key_text : key_texts) {
        for (const std::string& signature_text : signature_texts) {
          const Status status = sign::verify_file_signature(file, signature_text, key_text);
          EXPECT_TRUE(status.ok())
              << "size " << size << ", legacy " << (form == SigningKey::Form::kLegacy) << ": "
              << status.error() << "\nkey:\n"
              << key_text << "\nsignature:\n"
              << signature_text;
        }
      }
    }
  }
}

TEST_F(FileSignature, RefusesWithItsReason) {
  // 100000 bytes take more than one 64 KiB chunk: 65536 and then 34464.
  const std::string content = sample_bytes(100000);
  const auto file = write("SelvorLite_windows.zip", content);
  const std::string signature = key_->sign(file);
  const std::string legacy_signature = key_->sign(file, SigningKey::Form::kLegacy);
  const std::string foreign_signature = other_key_->sign(file);

  std::string flipped_content = content;
  // XOR with 1 flips a single bit, so the byte is certain to change while the file keeps its
  // length.
  flipped_content[54321] = static_cast<char>(flipped_content[54321] ^ 0x01);
  const auto flipped = write("flipped.zip", flipped_content);
  const auto other_file = write("SelvorLauncher_Setup.exe", sample_bytes(5000));
  // A genuine signature by the right key. Its key id and trusted comment hold, and only the
  // comparison with the content of the first file can fail.
  const std::string other_file_signature = key_->sign(other_file);

  // Byte 1 is the second letter of the algorithm. The line still decodes to the full 74 bytes, so
  // the refusal must name the algorithm and not a damaged file.
  std::vector<unsigned char> unknown_algorithm = signature_blob(signature);
  unknown_algorithm[1] = 'x';
  // Another key's signature dressed up with this key's id: only the signatures can tell.
  std::vector<unsigned char> borrowed_id = signature_blob(foreign_signature);
  const std::vector<unsigned char> own_blob = signature_blob(signature);
  // Bytes 2 to 9 are the key id. The other lines of this case also come from the foreign
  // signature, so neither of its two signatures fits the key. The expected reason names the
  // comment's signature, which fixes that it is reported ahead of the file's.
  std::copy(own_blob.begin() + 2, own_blob.begin() + 10, borrowed_id.begin() + 2);

  const std::string trusted = lines_of(signature)[2];
  const std::string& key = key_->public_key_line();
  const std::string prefix = "Signaturprüfung fehlgeschlagen: ";

  // `expected` holds only the part after the common prefix, which the loop adds.
  struct Case {
    std::string label;
    std::filesystem::path file;
    std::string signature;
    std::string key;
    std::string expected;
  };
  // Some cases also fix which fault is named first: without a key, an empty signature no longer
  // matters. Others stay valid base64 and fail by length alone. The key loses four characters,
  // which is three bytes, and the global signature loses eight characters, which is six bytes. The
  // garbled line keeps its length but holds characters outside the alphabet. The last two cases
  // have a good key and signature, so the reason comes from reading the path.
  const std::vector<Case> cases = {
      {"byte flipped in the file", flipped, signature, key, "Signatur ungültig"},
      {"byte flipped, legacy signature", flipped, legacy_signature, key, "Signatur ungültig"},
      {"signature of another file", file, other_file_signature, key, "Signatur ungültig"},
      {"signed by another key", file, foreign_signature, key, "falscher Schlüssel"},
      {"another key's signature with this key id", file,
       with_signature_blob(foreign_signature, borrowed_id), key, "Kommentarsignatur ungültig"},
      {"trusted comment edited", file, with_line(signature, 2, trusted + " version:9.9.9"), key,
       "Kommentarsignatur ungültig"},
      {"trusted comment emptied", file, with_line(signature, 2, "trusted comment: "), key,
       "Kommentarsignatur ungültig"},
      {"empty key", file, signature, "", "kein öffentlicher Schlüssel konfiguriert"},
      {"blank key", file, signature, " \r\n\t", "kein öffentlicher Schlüssel konfiguriert"},
      {"empty key, no signature either", file, "", "", "kein öffentlicher Schlüssel konfiguriert"},
      {"key cut short", file, signature, key.substr(0, key.size() - 4),
       "öffentlicher Schlüssel fehlerhaft"},
      {"key line with extra text", file, signature, key + " RWQ",
       "öffentlicher Schlüssel fehlerhaft"},
      {"key file with a bad comment line", file, signature, "comment\n" + key,
       "öffentlicher Schlüssel fehlerhaft"},
      {"secret key given as public key", file, signature,
       lines_of(test::read_file(key_->secret_key_file())).at(1),
       "öffentlicher Schlüssel fehlerhaft"},
      {"empty signature file", file, "", key, "Signaturdatei leer"},
      {"signature file of blank lines", file, "\n\n \n", key, "Signaturdatei leer"},
      {"an error page", file, "<html><body>404 Not Found</body></html>\n", key,
       "Signaturdatei fehlerhaft"},
      {"two lines only", file, joined({lines_of(signature)[0], lines_of(signature)[1]}), key,
       "Signaturdatei fehlerhaft"},
      {"extra line at the end", file, signature + "trailing\n", key, "Signaturdatei fehlerhaft"},
      {"signature line garbled", file,
       with_line(signature, 1, "RUR!!!" + lines_of(signature)[1].substr(6)), key,
       "Signaturdatei fehlerhaft"},
      {"signature line unpadded", file,
       with_line(signature, 1, lines_of(signature)[1].substr(0, lines_of(signature)[1].size() - 1)),
       key, "Signaturdatei fehlerhaft"},
      {"global signature cut short", file,
       with_line(signature, 3, lines_of(signature)[3].substr(8)), key, "Signaturdatei fehlerhaft"},
      {"untrusted comment prefix missing", file, with_line(signature, 0, "signature"), key,
       "Signaturdatei fehlerhaft"},
      {"trusted comment prefix missing", file,
       with_line(signature, 2, trusted.substr(std::string("trusted comment: ").size())), key,
       "Signaturdatei fehlerhaft"},
      {"public key given as signature", file, key_->public_key_file_text(), key,
       "Signaturdatei fehlerhaft"},
      {"unknown algorithm", file, with_signature_blob(signature, unknown_algorithm), key,
       "Signaturverfahren nicht unterstützt"},
      {"file missing", dir_.path() / "absent.zip", signature, key,
       "Datei nicht lesbar: No such file or directory (os error 2)"},
      {"file is a folder", dir_.path(), signature, key,
       "Datei nicht lesbar: Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    const Status status = sign::verify_file_signature(c.file, c.signature, c.key);
    // An accepted signature ends the test here, since there is no reason to compare.
    ASSERT_FALSE(status.ok()) << c.label;
    EXPECT_EQ(status.error(), prefix + c.expected) << c.label;
  }
}

TEST_F(FileSignature, LegacySignaturesStopAt64MiB) {
  // The file is signed while empty and grown afterwards, so nothing large has to be signed.
  // Neither signature fits the grown content any more.
  const auto file = write("large.zip", "");
  const std::string legacy_signature = key_->sign(file, SigningKey::Form::kLegacy);
  const std::string prehashed_signature = key_->sign(file);
  // One byte over the limit, 67108865 in all; the added bytes read as zeros.
  std::filesystem::resize_file(file, 64 * 1024 * 1024 + 1);

  const Status legacy =
      sign::verify_file_signature(file, legacy_signature, key_->public_key_line());
  // The size must be refused before the signature is checked, or the reason would be the invalid
  // signature expected for the other form.
  EXPECT_EQ(legacy.error(),
            "Signaturprüfung fehlgeschlagen: Signatur im Altformat nur für Dateien bis 64 MiB");
  // The pre-hashed form reads the same file as a stream and reaches the signature itself.
  const Status prehashed =
      sign::verify_file_signature(file, prehashed_signature, key_->public_key_line());
  EXPECT_EQ(prehashed.error(), "Signaturprüfung fehlgeschlagen: Signatur ungültig");
}

}  // namespace
}  // namespace selvor
