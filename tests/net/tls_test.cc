// Requests over real TLS. The test authority is trusted only through the transfer options that
// these tests pass; without them the client trusts the system store alone.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "net/download.h"
#include "net/version_check.h"
#include "tests/net/loopback_server.h"
#include "tests/net/net_test_helpers.h"
#include "tests/net/test_certificates.h"

namespace selvor {
namespace {

using test::IsPrefixedError;
using test::LoopbackServer;

constexpr std::string_view kGamePrefix = "Update-Check fehlgeschlagen: ";

// The certificates are made once for the whole suite, because making them means running openssl
// several times; the server and the transfer options are new for each test. SetUp leaves the
// server unstarted, so a test registers its handlers first and then calls start() itself.
class TlsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = std::make_unique<test::TestCertificates>(); }
  static void TearDownTestSuite() { certificates_.reset(); }

  void SetUp() override {
    https_ = std::make_unique<LoopbackServer>(certificates_->server_certificate_file(),
                                              certificates_->server_key_file());
    trusting_.ca_file = certificates_->ca_file();
  }

  static std::unique_ptr<test::TestCertificates> certificates_;
  std::unique_ptr<LoopbackServer> https_;
  net::TransferOptions trusting_;
};

// A static member that is not inline needs this one definition outside the class. It stays null
// until SetUpTestSuite fills it.
std::unique_ptr<test::TestCertificates> TlsTest::certificates_;

// The redirect names only a path, so the second request goes to the same https server and needs
// the same trusted authority. The line break "\r\n" in the body is trimmed from the version.
TEST_F(TlsTest, VersionCheckAndRedirectOverTrustedTls) {
  https_->server().Get("/old/version.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/downloads/version.txt");
  });
  https_->server().Get("/downloads/version.txt",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.set_content("1.2.0\r\n", "text/plain; charset=utf-8");
                       });
  https_->start();

  const auto info = net::fetch_version_text(https_->url("/old/version.txt"), kGamePrefix,
                                            /*require_success=*/false, trusting_);

  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->version, "1.2.0");
}

// The transfer options are left out here on purpose. The handler would answer properly, so a
// client that accepted the certificate would get "1.2.0" and fail the test.
TEST_F(TlsTest, SystemStoreDoesNotTrustTheTestAuthority) {
  https_->server().Get("/version.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("1.2.0", "text/plain");
  });
  https_->start();

  const auto info =
      net::fetch_version_text(https_->url("/version.txt"), kGamePrefix, /*require_success=*/false);

  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(IsPrefixedError(info.error(), kGamePrefix));
}

TEST_F(TlsTest, DownloadOverTrustedTls) {
  const std::string content = test::pattern_bytes(2 * 1024 * 1024);
  https_->server().Get("/game.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/zip");
  });
  https_->start();
  test::TempDir dir;
  // Both variables are overwritten by each progress event, so after the download they hold the
  // last one, which must report 2 * 1024 * 1024 = 2097152 bytes for both.
  std::uint64_t last = 0;
  std::uint64_t total = 0;

  const Status done = net::download_to_file(
      https_->url("/game.zip"), dir.path() / "_download_temp.zip",
      [&](const DownloadProgress& progress) {
        last = progress.downloaded;
        total = progress.total;
      },
      trusting_);

  ASSERT_TRUE(done.ok()) << done.error();
  std::ifstream in(dir.path() / "_download_temp.zip", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  EXPECT_EQ(last, content.size());
  EXPECT_EQ(total, content.size());
}

// The plain server has a good answer ready, "9.9.9", so following the redirect would show up as a
// success and in the counter. The counter is atomic because the handlers run on the server's
// threads, not on the test's.
TEST_F(TlsTest, RedirectFromHttpsToPlainHttpIsRefused) {
  LoopbackServer plain;
  std::atomic<int> plain_requests = 0;
  plain.server().Get("/version.txt", [&](const httplib::Request&, httplib::Response& res) {
    ++plain_requests;
    res.set_content("9.9.9", "text/plain");
  });
  plain.start();
  https_->server().Get("/version.txt", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.url("/version.txt"));
  });
  https_->start();
  test::TempDir dir;

  const auto info = net::fetch_version_text(https_->url("/version.txt"), kGamePrefix,
                                            /*require_success=*/false, trusting_);
  // The download has to refuse the same redirect under its own error prefix, and must leave no
  // file at the target path.
  const Status download = net::download_to_file(
      https_->url("/version.txt"), dir.path() / "a.zip", [](const DownloadProgress&) {}, trusting_);

  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(IsPrefixedError(info.error(), kGamePrefix));
  EXPECT_TRUE(IsPrefixedError(download.error(), "Download fehlgeschlagen: "));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.zip"));
  // Zero covers both calls above: neither the version check nor the download sent a request to the
  // plain server before giving up.
  EXPECT_EQ(plain_requests, 0);
}

}  // namespace
}  // namespace selvor
