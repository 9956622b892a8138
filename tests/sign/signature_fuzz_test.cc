// Truncated and garbled signature files: every variant is refused with a reason, none crashes
// (the sanitizer build runs these too), and only the unsigned comment may change unnoticed.

#include <gtest/gtest.h>

#include <string>

#include "sign/file_signature.h"
#include "tests/sign/signing_fixture.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

using test::SigningKey;

class SignatureFuzz : public ::testing::TestWithParam<SigningKey::Form> {
 protected:
  void SetUp() override {
    file_ = dir_.path() / "SelvorLauncher_Setup.exe";
    test::write_file(file_, "installer bytes");
    signature_ = key_.sign(file_, GetParam());
  }

  SigningKey key_;
  test::TempDir dir_;
  std::filesystem::path file_;
  std::string signature_;
};

TEST_P(SignatureFuzz, EveryTruncationIsRefused) {
  // Dropping only the final line ending leaves a valid file.
  for (std::size_t length = 0; length + 1 < signature_.size(); ++length) {
    const Status status =
        sign::verify_file_signature(file_, signature_.substr(0, length), key_.public_key_line());
    ASSERT_FALSE(status.ok()) << "kept " << length << " bytes";
    EXPECT_TRUE(status.error().starts_with(sign::kSignatureErrorPrefix)) << status.error();
  }
}

TEST_P(SignatureFuzz, EveryByteChangeOutsideTheUntrustedCommentIsRefused) {
  const std::string_view untrusted_prefix = "untrusted comment: ";
  const std::size_t untrusted_end = signature_.find('\n');
  for (std::size_t position = 0; position < signature_.size(); ++position) {
    const char original = signature_[position];
    for (const char replacement :
         {static_cast<char>(original ^ 0x01), '\0', '\n', '\r', '=', static_cast<char>(0xFF)}) {
      if (replacement == original) continue;
      std::string garbled = signature_;
      garbled[position] = replacement;
      const Status status = sign::verify_file_signature(file_, garbled, key_.public_key_line());

      // The untrusted comment may say anything on one line; a final LF may also end as CR.
      const bool untrusted_text_changed =
          position >= untrusted_prefix.size() && position < untrusted_end && replacement != '\n';
      const bool final_line_ending_changed =
          position + 1 == signature_.size() && replacement == '\r';
      if (untrusted_text_changed || final_line_ending_changed) {
        EXPECT_TRUE(status.ok()) << "byte " << position << ": " << status.error();
      } else {
        ASSERT_FALSE(status.ok()) << "byte " << position << " set to " << int{replacement};
        EXPECT_TRUE(status.error().starts_with(sign::kSignatureErrorPrefix)) << status.error();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, SignatureFuzz,
                         ::testing::Values(SigningKey::Form::kPrehashed, SigningKey::Form::kLegacy),
                         [](const auto& param_info) {
                           return param_info.param == SigningKey::Form::kLegacy ? "Legacy"
                                                                                : "Prehashed";
                         });

}  // namespace
}  // namespace selvor
