/*
 * Checks the text that ties a signature to a file name, a version and a publishing time. The first
 * test feeds comments straight to the parser. The others sign through the signing fixture, prepare
 * a signature check and read the binding back from its trusted comment, so writer and reader are
 * held to the same format. The last test covers which keys a check accepts when a second one is
 * given.
 */
#include "sign/release_binding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sign/file_signature.h"
#include "tests/sign/signing_fixture.h"

namespace selvor::sign {
namespace {

namespace fs = std::filesystem;
using test::SigningKey;

// Fields may come in any order and an unknown one is passed over, but name, version and time must
// all be there. A comment that does not start with the exact marker word is told apart from one
// that does and has a missing or bad field.
TEST(ReleaseBinding, ReadsTheThreeFieldsAndRefusesWhatIsNotABinding) {
  struct Case {
    std::string comment;
    std::string error;  // empty: read as name 1.2.0 1767225600
  };
  // "selvor-releases" shows that the marker is compared as a whole word and not as a beginning.
  // time=-5 is a number and still refused, and an empty name counts as a fault just as a missing
  // one does.
  const std::vector<Case> cases = {
      {"selvor-release name=version.txt version=1.2.0 time=1767225600", ""},
      {"selvor-release time=1767225600 version=1.2.0 name=version.txt", ""},
      {"selvor-release name=version.txt version=1.2.0 time=1767225600 channel=beta", ""},
      // What minisign writes by itself: no binding at all.
      {"timestamp:1767225600\tfile:version.txt\thashed", "Signatur nennt weder Datei noch Version"},
      {"", "Signatur nennt weder Datei noch Version"},
      {"selvor-releases name=version.txt version=1.2.0 time=1",
       "Signatur nennt weder Datei noch Version"},
      {"selvor-release name=version.txt version=1.2.0", "Angaben der Signatur fehlerhaft"},
      {"selvor-release name=version.txt time=1767225600", "Angaben der Signatur fehlerhaft"},
      {"selvor-release version=1.2.0 time=1767225600", "Angaben der Signatur fehlerhaft"},
      {"selvor-release name=version.txt version=1.2.0 time=soon",
       "Angaben der Signatur fehlerhaft"},
      {"selvor-release name=version.txt version=1.2.0 time=-5", "Angaben der Signatur fehlerhaft"},
      {"selvor-release name= version=1.2.0 time=1", "Angaben der Signatur fehlerhaft"},
  };
  for (const Case& c : cases) {
    // Names the comment in every failure below, since the table has no labels.
    SCOPED_TRACE(c.comment);
    const auto binding = parse_release_binding(c.comment);
    if (!c.error.empty()) {
      ASSERT_FALSE(binding.ok());
      EXPECT_EQ(binding.error(), c.error);
      // A refused comment has no fields to compare.
      continue;
    }
    ASSERT_TRUE(binding.ok()) << binding.error();
    EXPECT_EQ(binding->name, "version.txt");
    EXPECT_EQ(binding->version, "1.2.0");
    EXPECT_EQ(binding->published, 1767225600);
  }
}

// The maker's tool writes what the launcher reads, through the real minisign.
TEST(ReleaseBinding, SignFileBindsNameVersionAndTime) {
  const SigningKey key;
  test::TempDir dir;
  const fs::path file = dir.path() / "SelvorLite_windows.zip";
  test::write_file(file, "archive bytes");

  // The time is given here so that it can be compared exactly. The version contains a hyphen and
  // several dots, which must come back unchanged.
  const std::string signature =
      key.sign_release(file, "SelvorLite_windows.zip", "2.0.0-beta.1", 1767225600);
  // Takes the signature text and the key but not the file, so the binding can be read without the
  // file's content.
  const auto check = SignatureCheck::prepare(signature, key.public_key_line());
  ASSERT_TRUE(check.ok()) << check.error();
  const auto binding = parse_release_binding(check->trusted_comment());
  ASSERT_TRUE(binding.ok()) << binding.error();
  EXPECT_EQ(binding->name, "SelvorLite_windows.zip");
  EXPECT_EQ(binding->version, "2.0.0-beta.1");
  EXPECT_EQ(binding->published, 1767225600);
}

// Fields are separated by spaces, so a space inside a value would cut it short: "1.0.0 beta" would
// read back as version 1.0.0. An empty value would be refused on reading. Signing has to throw in
// each case, before such a signature is handed out.
TEST(ReleaseBinding, SignFileRefusesFieldsThatWouldNotReadBack) {
  const SigningKey key;
  test::TempDir dir;
  const fs::path file = dir.path() / "version.txt";
  test::write_file(file, "1.0.0\n");
  for (const auto& [name, version] :
       std::vector<std::pair<std::string, std::string>>{{"version.txt", "1.0.0 beta"},
                                                        {"version .txt", "1.0.0"},
                                                        {"", "1.0.0"},
                                                        {"version.txt", ""}}) {
    // The cast drops the returned signature, as only the exception matters.
    EXPECT_THROW((void)key.sign_release(file, name, version), std::runtime_error)
        << name << " / " << version;
  }
}

// A launcher built with the next key beside the release key takes signatures by either, and
// nothing else.
TEST(ReleaseBinding, TheNextKeyIsTrustedBesideTheReleaseKey) {
  const SigningKey release_key;
  const SigningKey next_key;
  const SigningKey stranger;
  test::TempDir dir;
  const fs::path file = dir.path() / "version.txt";
  test::write_file(file, "1.0.0\n");

  // Signs the same file and fields with the given key and checks against both trusted keys. The
  // signer is thus the only difference between the three results.
  const auto by = [&](const SigningKey& key) {
    return SignatureCheck::prepare(key.sign_release(file, "version.txt", "1.0.0"),
                                   release_key.public_key_line(), next_key.public_key_line());
  };
  EXPECT_TRUE(by(release_key).ok());
  EXPECT_TRUE(by(next_key).ok());
  const auto refused = by(stranger);
  ASSERT_FALSE(refused.ok());
  // The reason is the same as with a single trusted key: the signer is neither of the two.
  EXPECT_EQ(refused.error(), "Signaturprüfung fehlgeschlagen: falscher Schlüssel");
  // Without the next key in the build, its signatures are a stranger's.
  const auto before_rotation = SignatureCheck::prepare(
      next_key.sign_release(file, "version.txt", "1.0.0"), release_key.public_key_line());
  ASSERT_FALSE(before_rotation.ok());
  EXPECT_EQ(before_rotation.error(), "Signaturprüfung fehlgeschlagen: falscher Schlüssel");
}

}  // namespace
}  // namespace selvor::sign
