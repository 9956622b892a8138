/*
 * Checks how a version text is fetched, decoded, trimmed and compared with the recorded version,
 * against real HTTP answers from a loopback server. A table of bodies, charsets and statuses
 * covers the reading of the text; single tests cover redirects, broken or oversized bodies and
 * refused addresses. Requests go through check_version, which joins the fetch and the comparison.
 * In each test that runs a server, the handlers are registered before start() and the request
 * follows. Failures are told apart by their message prefix.
 */
#include "net/version_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>

#include "core/version_order.h"
#include "tests/net/loopback_server.h"
#include "tests/net/net_test_helpers.h"

namespace selvor {
namespace {

using test::IsPrefixedError;
using test::LoopbackServer;

// The two prefixes separate the stages of failure: the first stands for a request that brought no
// usable answer, the second, kReadPrefix, for an answer whose body could not be read to its end.
// The caller passes in only the first.
constexpr std::string_view kGamePrefix = "Update-Check fehlgeschlagen: ";
constexpr std::string_view kReadPrefix = "Version lesen fehlgeschlagen: ";

// One row of the table below. `body` holds the raw bytes the server sends, `current` the recorded
// version, and `expected_latest` the text after decoding to UTF-8 and trimming.
struct VersionTextCase {
  std::string name;
  int status;
  std::string content_type;
  std::string body;
  std::string current;
  std::string expected_latest;
  bool expected_update;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it, a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const VersionTextCase& c, std::ostream* out) { *out << c.name; }

// The version text at `url` as an update check reads it, and whether it names a newer version
// than `current`.
Result<net::UpdateInfo> check_version(const std::string& url, const std::string& current,
                                      std::string_view prefix) {
  // With require_success off, an error status is no failure: the body of a 404 page is taken as
  // the version text, which the error_page_is_the_text case relies on.
  auto text = net::fetch_version_text(url, prefix, /*require_success=*/false);
  if (!text) return text.failure();
  return net::UpdateInfo{is_newer_version(text->version, current), current, text->version};
}

class VersionTextTest : public testing::TestWithParam<VersionTextCase> {};

// The handler reads `c` by reference, which works because the parameter outlives the test body and
// the server is destroyed before that body returns.
TEST_P(VersionTextTest, BodyIsDecodedTrimmedAndOrdered) {
  const VersionTextCase& c = GetParam();
  LoopbackServer server;
  server.server().Get("/downloads/version.txt",
                      [&](const httplib::Request&, httplib::Response& res) {
                        res.status = c.status;
                        res.set_content(c.body, c.content_type);
                      });
  server.start();

  const auto info = check_version(server.url("/downloads/version.txt"), c.current, kGamePrefix);

  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->latest_version, c.expected_latest);
  EXPECT_EQ(info->current_version, c.current);
  EXPECT_EQ(info->update_available, c.expected_update);
}

const char kPlain[] = "text/plain";

// Some rows show a rule of the order: "1.0.0" against "1.0" is no update because a missing part
// counts as zero, and "0.1.1-rc" beats "0.1.1-RC" because lower-case letters come after upper-case
// ones in ASCII. Only the fetched text is trimmed: "0.1.1\n" becomes "0.1.1", yet the recorded
// "0.1.1 " keeps its blank, so the two differ and an update is reported. Literals are split after
// some \x escapes because an escape would swallow the hex digits that follow it.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionTextTest,
    testing::Values(
        VersionTextCase{"crlf_after_version", 200, kPlain, "0.1.1\r\n", "0.1.1", "0.1.1", false},
        VersionTextCase{"no_break_and_ideographic_space_around", 200, kPlain,
                        "\xC2\xA0 0.1.1\xE3\x80\x80\xE2\x80\xA8\n", "0.1.1", "0.1.1", false},
        VersionTextCase{"inner_blanks_kept_and_no_version", 200, kPlain, " 0.1.1 beta\t\n", "0.1.1",
                        "0.1.1 beta", false},
        VersionTextCase{"older_version_is_no_update", 200, kPlain, "0.1.9", "0.2.0", "0.1.9",
                        false},
        VersionTextCase{"missing_part_counts_as_zero", 200, kPlain, "1.0.0", "1.0", "1.0.0", false},
        VersionTextCase{"pre_release_in_ascii_order", 200, kPlain, "0.1.1-rc", "0.1.1-RC",
                        "0.1.1-rc", true},
        VersionTextCase{"empty_body", 200, kPlain, "", "0.1.1", "", false},
        VersionTextCase{"empty_body_and_empty_record", 200, kPlain, "", "", "", false},
        VersionTextCase{"error_page_is_the_text", 404, "text/html",
                        "<html><body>Not Found</body></html>\r\n", "0.1.1",
                        "<html><body>Not Found</body></html>", false},
        VersionTextCase{"latin1_with_its_charset", 200, "text/plain; charset=ISO-8859-1",
                        "\xA0"
                        "0.2-b\xEAta\xA0",
                        "0.2-b\xC3\xAAta", "0.2-b\xC3\xAAta", false},
        VersionTextCase{"quoted_charset", 200, "text/plain; Charset=\"windows-1252\"", "1.0\x80",
                        "1.0\xE2\x82\xAC", "1.0\xE2\x82\xAC", false},
        VersionTextCase{"unknown_charset_read_as_utf8", 200, "text/plain; charset=x-nonesuch",
                        "1.0\xC3\xA9", "1.0\xC3\xA9", "1.0\xC3\xA9", false},
        VersionTextCase{"invalid_utf8_replaced", 200, kPlain, "0.1\xFF\n", "0.1", "0.1\xEF\xBF\xBD",
                        false},
        VersionTextCase{"byte_order_mark_dropped", 200, kPlain,
                        "\xEF\xBB\xBF"
                        "0.1.1\r\n",
                        "0.1.1", "0.1.1", false},
        VersionTextCase{"zero_width_space_is_not_white_space", 200, kPlain,
                        "\xE2\x80\x8B"
                        "0.1.1",
                        "0.1.1",
                        "\xE2\x80\x8B"
                        "0.1.1",
                        false},
        VersionTextCase{"recorded_version_with_trailing_blank", 200, kPlain, "0.1.1\n", "0.1.1 ",
                        "0.1.1", true}),
    [](const testing::TestParamInfo<VersionTextCase>& param_info) {
      // The name becomes part of the test's name, so it must be unique in the table and hold only
      // ASCII letters, digits and underscores.
      return param_info.param.name;
    });

TEST(VersionCheckTest, UnreachableServerFailsWithTheRequestPrefix) {
  const std::string base = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/downloads";

  const auto game = check_version(base + "/version.txt", "0.1.0", kGamePrefix);
  ASSERT_FALSE(game.ok());
  EXPECT_TRUE(IsPrefixedError(game.error(), kGamePrefix));
}

// The redirect carries a body of its own, "moved", which would come back as the version if the
// client stopped at the first answer.
TEST(VersionCheckTest, RedirectToAnotherPathIsFollowed) {
  LoopbackServer server;
  server.server().Get("/old/version.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new/version.txt", 301);
    res.set_content("moved", "text/plain");
  });
  server.server().Get("/new/version.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("0.3.0\n", "text/plain");
  });
  server.start();

  const auto info = check_version(server.url("/old/version.txt"), "0.2.0", kGamePrefix);

  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->latest_version, "0.3.0");
  EXPECT_TRUE(info->update_available);
}

// The final answer names no charset, so its bytes C3 A9 are read as UTF-8 and stay one character.
// If the redirect's ISO-8859-1 were carried over, each byte would become a character of its own
// and the text would end in C3 83 C2 A9.
TEST(VersionCheckTest, CharsetIsTheFinalResponsesNotTheRedirects) {
  LoopbackServer server;
  server.server().Get("/old/version.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new/version.txt", 302);
    res.set_content("moved", "text/plain; charset=ISO-8859-1");
  });
  server.server().Get("/new/version.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("0.3.0-\xC3\xA9\n", "text/plain");
  });
  server.start();

  const auto info = check_version(server.url("/old/version.txt"), "0.2.0", kGamePrefix);

  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->latest_version, "0.3.0-\xC3\xA9");
}

// With nowhere to go, the client must hand back the body of the 3xx answer itself. Two forms are
// tried: no Location header at all, and one with an empty value.
TEST(VersionCheckTest, ARedirectStatusWithoutALocationIsTheAnswer) {
  LoopbackServer server;
  server.server().Get("/none.txt", [](const httplib::Request&, httplib::Response& res) {
    // The status is set directly because set_redirect would add a Location header.
    res.status = 300;
    res.set_content("0.4.0", "text/plain");
  });
  server.server().Get("/empty.txt", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "");
    res.set_content("0.5.0", "text/plain");
  });
  server.start();

  const auto none = check_version(server.url("/none.txt"), "0.1.0", kGamePrefix);
  const auto empty = check_version(server.url("/empty.txt"), "0.1.0", kGamePrefix);

  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none->latest_version, "0.4.0");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->latest_version, "0.5.0");
}

// The path redirects to itself, so the request ends only because the client gives up following.
// That counts as a failed request, not as a failed read, since no final answer was reached.
TEST(VersionCheckTest, EndlessRedirectsFailAsRequest) {
  LoopbackServer server;
  server.server().Get(
      "/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  server.start();

  const auto info = check_version(server.url("/loop"), "0.1.0", kGamePrefix);

  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(IsPrefixedError(info.error(), kGamePrefix));
}

TEST(VersionCheckTest, BodyBreakingOffFailsAsVersionRead) {
  LoopbackServer server;
  server.server().Get("/version.txt", [](const httplib::Request&, httplib::Response& res) {
    // The header promises 100 bytes but only 3 are sent, so the client has a valid status and
    // knows the body is incomplete. It must report a read failure instead of taking "0.1" for the
    // version.
    res.set_content_provider(100, "text/plain",
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write("0.1", 3);
                               return false;  // the connection closes mid-body
                             });
  });
  server.start();

  const auto info = check_version(server.url("/version.txt"), "0.1.0", kGamePrefix);

  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(IsPrefixedError(info.error(), kReadPrefix));
}

// A chunked answer announces no length, so the client can notice the size only while reading. The
// provider would offer up to 64 blocks of 64 KiB, which is 4 MiB.
TEST(VersionCheckTest, OversizedBodyFailsAsVersionRead) {
  LoopbackServer server;
  server.server().Get("/version.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      const std::string block(64 * 1024, '9');
      if (offset >= 4 * 1024 * 1024) return false;  // bounded: the client stops long before
      sink.write(block.data(), block.size());
      return true;
    });
  });
  server.start();

  const auto info = check_version(server.url("/version.txt"), "0.1.0", kGamePrefix);

  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(IsPrefixedError(info.error(), kReadPrefix));
}

TEST(VersionCheckTest, PlainHttpOffTheLoopbackNamesIsRefusedBeforeAnyRequest) {
  // 127.0.0.2 is a loopback address too, but not one of the names allowed for plain http.
  LoopbackServer server("127.0.0.2");
  // Atomic because the handler runs on a server thread while the test thread reads the count.
  std::atomic<int> requests = 0;
  server.server().Get("/version.txt", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("0.1.0", "text/plain");
  });
  server.start();

  const auto info = check_version(server.url("/version.txt"), "0.1.0", kGamePrefix);

  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(IsPrefixedError(info.error(), kGamePrefix));
  // The error prefix alone would also fit a request that was sent and then failed; the count of
  // zero shows that none reached the handler.
  EXPECT_EQ(requests, 0);
}

}  // namespace
}  // namespace selvor
