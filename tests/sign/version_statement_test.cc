/*
 * Checks how the launcher fetches and judges the signed version file of a release. A local release
 * server publishes the file with its signature, a test then alters what is served or the build
 * settings, and the fetch must return either the version or an exact German error text. Accepted
 * signing times are kept in a file between fetches, so the order of fetches within a test matters:
 * a later statement is measured against the earlier ones.
 */
#include "sign/version_statement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "sign/accepted_statements.h"
#include "sign/release_check.h"
#include "tests/net/loopback_server.h"
#include "tests/support/release_server.h"
#include "tests/support/test_context.h"

namespace selvor::sign {
namespace {

namespace fs = std::filesystem;
using test::ReleaseServer;

constexpr char kVersionFile[] = "version.txt";
// Handed to the fetch as its last argument. The exact error texts expected below do not begin with
// it.
constexpr char kPrefix[] = "Update-Check fehlgeschlagen: ";

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// GoogleTest builds a new fixture for each test, so no accepted time carries over from one test to
// another. data_ must stay declared before accepted_, whose initialiser uses its path.
class VersionStatementCheck : public testing::Test {
 protected:
  // Takes settings so that a test can change its own copy, such as the age limit or the key, and
  // leave the server's as they are.
  Result<VersionStatement> fetch(const BuildSettings& settings) {
    return fetch_version_statement(settings, kVersionFile, accepted_, kPrefix);
  }
  Result<VersionStatement> fetch() { return fetch(server_.settings()); }

  ReleaseServer server_;
  test::TempDir data_;
  fs::path accepted_ = data_.path() / "accepted-versions.json";
};

TEST_F(VersionStatementCheck, ASignedStatementIsTheVersionAndItsTimeIsKept) {
  // 1767225600 is 2026-01-01 00:00:00 UTC. The same number must come back as the publishing time
  // and as the newest accepted time on disk.
  server_.put_game_version("1.2.0", {.time = 1767225600});
  const auto statement = fetch();
  ASSERT_TRUE(statement.ok()) << statement.error();
  EXPECT_EQ(statement->version, "1.2.0");
  EXPECT_EQ(statement->published, 1767225600);
  EXPECT_EQ(newest_accepted(accepted_, kVersionFile), 1767225600);
}

// What a server that holds no key can make of signed files, and what the launcher answers.
TEST_F(VersionStatementCheck, RefusesStatementsTheKeyDidNotSignAsTheyStand) {
  // The lambdas below capture nothing, so they convert to a plain function pointer and get the
  // server as an argument.
  struct Case {
    const char* name;
    void (*serve)(ReleaseServer&);
    std::string error;
  };
  const std::vector<Case> cases = {
      {"text changed after signing",
       [](ReleaseServer& s) {
         s.put_game_version("1.2.0");
         // The signature made for the 1.2.0 text stays in place, so it no longer matches the bytes
         // served.
         s.put(kVersionFile, "9.9.9\n", /*sign=*/false);
       },
       "Signaturprüfung fehlgeschlagen: Signatur ungültig"},
      {"signed for another version",
       [](ReleaseServer& s) {
         // Here the signature does cover the text served. What gives it away is the version it
         // names, 1.0.0, against the 2.0.0 in the file.
         s.put(kVersionFile, "2.0.0\n", /*sign=*/false);
         s.sign(kVersionFile, {.version = "1.0.0"});
       },
       "Signaturprüfung fehlgeschlagen: Signatur gilt für eine andere Version: 1.0.0"},
      {"signed as another file",
       [](ReleaseServer& s) { s.sign(kVersionFile, {.name = "launcher-version.txt"}); },
       "Signaturprüfung fehlgeschlagen: Signatur gilt für eine andere Datei: "
       "launcher-version.txt"},
      {"no signature", [](ReleaseServer& s) { fs::remove(s.downloads() / "version.txt.minisig"); },
       "Signaturprüfung fehlgeschlagen: Signaturdatei fehlt (Server-Fehler: 404 Not Found)"},
      {"another maker's key", [](ReleaseServer& s) { s.sign_with_stranger_key(kVersionFile); },
       "Signaturprüfung fehlgeschlagen: falscher Schlüssel"},
      {"no version file",
       [](ReleaseServer& s) {
         fs::remove(s.downloads() / "version.txt");
         fs::remove(s.downloads() / "version.txt.minisig");
       },
       "Server-Fehler: 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Publishes a good file and signature again, so that what one case removed or replaced does
    // not decide the next.
    server_.put_game_version("1.0.0");
    c.serve(server_);
    const auto statement = fetch();
    ASSERT_FALSE(statement.ok());
    EXPECT_EQ(statement.error(), c.error);
  }
}

// A server that replays the statement of an old release, validly signed in its day.
TEST_F(VersionStatementCheck, AStatementOlderThanOneAcceptedIsAReplay) {
  // The clock is read once, so the three statements lie at fixed distances: one hour before, the
  // same second and 60 seconds after.
  const std::int64_t today = now();
  server_.put_game_version("1.3.0", {.time = today});
  ASSERT_TRUE(fetch().ok());

  server_.put_game_version("1.2.0", {.time = today - 3600});
  const auto replayed = fetch();
  ASSERT_FALSE(replayed.ok());
  EXPECT_EQ(replayed.error(),
            "Signaturprüfung fehlgeschlagen: Versionsangabe älter als eine bereits erhaltene");
  // The refused statement must not move the record back, or a second replay of it would pass.
  EXPECT_EQ(newest_accepted(accepted_, kVersionFile), today);

  // The same statement again, and a newer one, are fine.
  server_.put_game_version("1.3.0", {.time = today});
  // An equal time is accepted, since a launcher meets the same statement at every check until the
  // next release.
  EXPECT_TRUE(fetch().ok());
  // This time lies a minute ahead of the clock and is still accepted.
  server_.put_game_version("1.3.1", {.time = today + 60});
  const auto newer = fetch();
  ASSERT_TRUE(newer.ok()) << newer.error();
  EXPECT_EQ(newer->version, "1.3.1");
}

TEST_F(VersionStatementCheck, AMakerWhoReSignsRegularlyHasOldStatementsCalledOutOfDate) {
  BuildSettings settings = server_.settings();
  settings.release_max_age_days = 30;
  constexpr std::int64_t kDay = 24 * 60 * 60;

  // One day inside the limit of 30, so the seconds the test itself takes cannot tip it over.
  server_.put_game_version("1.2.0", {.time = now() - 29 * kDay});
  EXPECT_TRUE(fetch(settings).ok());

  server_.put_game_version("1.2.0", {.time = 1767225600 + 10});  // 2026-01-01, long ago here
  // The fetch above recorded a time 29 days back. With that record in place the older statement
  // could be refused as a replay before its age is reported.
  fs::remove(accepted_);  // a launcher that never saw the newer statement
  const auto stale = fetch(settings);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(),
            "Signaturprüfung fehlgeschlagen: Versionsangabe des Update-Servers ist "
            "veraltet, vom 2026-01-01");
  settings.release_max_age_days = 0;  // no limit by default
  EXPECT_TRUE(fetch(settings).ok());
}

TEST_F(VersionStatementCheck, ABuildWithoutKeyReadsTheTextAsBefore) {
  // Spaces before and the carriage return and newline after must be stripped to give 2.0.0.
  server_.put(kVersionFile, "  2.0.0\r\n", /*sign=*/false);
  fs::remove(server_.downloads() / "version.txt.minisig");
  BuildSettings settings = server_.settings();
  // An empty key turns signature checking off. The signature file was removed above, so success
  // also shows that none is asked for.
  settings.release_public_key.clear();
  const auto statement = fetch(settings);
  ASSERT_TRUE(statement.ok()) << statement.error();
  EXPECT_EQ(statement->version, "2.0.0");
}

// An offline server is no sign of tampering: its failure says what happened.
TEST(ReleaseSignatureFetch, AnUnreachableServerIsADownloadFailureNotATamperedRelease) {
  // Only lends its public key. The base URL below points at a closed port instead, so the
  // connection itself fails.
  ReleaseServer keys;
  const BuildSettings settings{
      "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/downloads",
      keys.settings().release_public_key};
  const auto signature = fetch_release_signature(settings, settings.download_base_url + "/x.zip");
  ASSERT_FALSE(signature.ok());
  // Only the start is compared, which is enough to tell this failure from a failed signature
  // check.
  EXPECT_TRUE(signature.error().starts_with("Download fehlgeschlagen: ")) << signature.error();
}

}  // namespace
}  // namespace selvor::sign
