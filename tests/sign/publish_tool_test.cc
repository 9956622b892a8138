// tools/publish, run as a maker would, and its release checked the way the launcher checks it.

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "sign/file_signature.h"
#include "sign/release_binding.h"
#include "tests/sign/signing_fixture.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::shell_quoted;
using test::write_file;

using Options = std::map<std::string, std::string>;

// BLAKE2b without a key, of 32 bytes as the files' hash or of 64 as the archive's, in lower-case
// hex, as the launcher's libsodium computes it.
std::string content_hash(const std::string& bytes, std::size_t digest_bytes = 32) {
  // The callers use 32 and 64. libsodium takes 16 to 64 bytes here, and the length is part of the
  // hash, so the short hash is not the beginning of the long one.
  std::vector<unsigned char> digest(digest_bytes);
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                     0);
  // Two digits for each byte and a terminating NUL: 65 characters for 32 bytes, 129 for 64. The
  // NUL also ends the string that is built on return.
  std::vector<char> hex(2 * digest.size() + 1);
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return hex.data();
}

// Each test gets a fresh key, game folder and installer. The output folder is only named, not
// created, so a test can tell whether the tool made it. The key's files lie outside dir_, which
// lets the tests compare the listing of dir_ exactly.
class PublishTool : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game_ / "data");
    // The CRLF is on purpose: the published version.txt must end in a plain LF, while the copy
    // inside the archive keeps the game's own bytes.
    write_file(game_ / "version.txt", "1.4.2\r\n");
    write_file(game_ / "SelvorLite.x86_64", "#!/bin/sh\necho Selvor\n");
    // Adds the execute bits to the permissions already there. The archive has to carry them, which
    // is checked after unpacking.
    fs::permissions(game_ / "SelvorLite.x86_64", fs::perms::owner_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    std::string level;
    // 500 nearly equal lines compress well, so at least one archive entry should be stored
    // deflated.
    for (int row = 0; row < 500; ++row) level += "row " + std::to_string(row) + " of the level\n";
    write_file(game_ / "data" / "level.txt", level);
    write_file(installer_, "MZ installer bytes");
  }

  // A complete set that succeeds as it stands. A test changes single entries of the map, so a
  // failure comes from that change.
  Options good_options() const {
    return {{"--game", game_.string()},
            {"--installer", installer_.string()},
            {"--launcher-version", "0.2.0"},
            {"--secret-key", key_.secret_key_file().string()},
            {"--out", out_.string()}};
  }

  // Runs the tool with `options` (an empty value leaves the option out); returns its exit code.
  static int publish(const Options& options, std::string* output,
                     const std::string& environment = "") {
    // The environment text goes in front unquoted, so that the shell reads NAME=value as an
    // assignment for this one command. It must therefore hold no spaces or other characters
    // special to the shell.
    std::string command = environment + " " + shell_quoted(SELVOR_SOURCE_DIR "/tools/publish");
    for (const auto& [name, value] : options) {
      // A value of one space is not empty and reaches the tool quoted, which is how a blank
      // version is tested as something other than a missing one.
      if (!value.empty()) command += " " + name + " " + shell_quoted(value);
    }
    // With standard input at its end, a prompt that reads from it gets nothing at once instead of
    // making the test wait.
    return test::run_shell(command + " </dev/null", output);
  }

  // Lists one level only, folders included. The set makes the result independent of the order in
  // which the file system returns the names; an absent folder throws.
  std::set<std::string> names_in(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
  }

  test::SigningKey key_;
  test::TempDir dir_;
  // The three paths are built from dir_, so they must stay declared after it: members are
  // initialised in the order of declaration.
  fs::path game_ = dir_.path() / "game";
  fs::path installer_ = dir_.path() / "Setup.exe";
  fs::path out_ = dir_.path() / "release";
};

TEST_F(PublishTool, WritesASignedServerFolder) {
  std::string output;
  // Everything below reads the output folder, so a failed run ends the test and shows what the
  // tool printed.
  ASSERT_EQ(publish(good_options(), &output), 0) << output;

  EXPECT_EQ(
      names_in(out_),
      (std::set<std::string>{"version.txt", "version.txt.minisig", "SelvorLite_windows.zip",
                             "SelvorLite_windows.zip.minisig", "SelvorLite_windows.manifest.json",
                             "SelvorLite_windows.manifest.json.minisig", "launcher-version.txt",
                             "launcher-version.txt.minisig", "SelvorLauncher_Setup.exe",
                             "SelvorLauncher_Setup.exe.minisig"}));
  EXPECT_EQ(read_file(out_ / "version.txt"), "1.4.2\n");
  EXPECT_EQ(read_file(out_ / "launcher-version.txt"), "0.2.0\n");
  EXPECT_EQ(read_file(out_ / "SelvorLauncher_Setup.exe"), read_file(installer_));
  // Each file signed, and bound to its own name and to the release it belongs to.
  const std::map<std::string, std::string> version_of = {
      {"SelvorLite_windows.zip", "1.4.2"},
      {"SelvorLite_windows.manifest.json", "1.4.2"},
      {"version.txt", "1.4.2"},
      {"SelvorLauncher_Setup.exe", "0.2.0"},
      {"launcher-version.txt", "0.2.0"}};
  // A set keeps equal times once, so one publishing time for all five files leaves exactly one
  // element.
  std::set<std::int64_t> times;
  for (const auto& [name, version] : version_of) {
    SCOPED_TRACE(name);
    const std::string signature = read_file(out_ / (name + ".minisig"));
    const Status status =
        sign::verify_file_signature(out_ / name, signature, key_.public_key_line());
    EXPECT_TRUE(status.ok()) << status.error();
    // The check above covers the file's content. This second step gives access to the signed
    // comment, from which the name and version are read.
    const auto check = sign::SignatureCheck::prepare(signature, key_.public_key_line());
    ASSERT_TRUE(check.ok()) << check.error();
    const auto binding = sign::parse_release_binding(check->trusted_comment());
    ASSERT_TRUE(binding.ok()) << binding.error();
    EXPECT_EQ(binding->name, name);
    EXPECT_EQ(binding->version, version);
    times.insert(binding->published);
  }
  EXPECT_EQ(times.size(), 1U) << "one publishing time for the whole release";
  // Must run before the archive is unpacked below, because that adds a folder to dir_.
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"game", "Setup.exe", "release"}))
      << "the tool leaves nothing else behind";

  const fs::path archive = out_ / "SelvorLite_windows.zip";
  std::string listing;
  ASSERT_EQ(test::run_shell("unzip -Z1 " + shell_quoted(archive.string()), &listing), 0);
  // The whole text is compared, so the order counts too: the files of the top folder in byte
  // order, with 'S' before 'v', then data/ ahead of the file in it.
  EXPECT_EQ(listing, "SelvorLite.x86_64\nversion.txt\ndata/\ndata/level.txt\n");
  std::string methods;
  ASSERT_EQ(test::run_shell("unzip -v " + shell_quoted(archive.string()), &methods), 0);
  // "Defl:N" is how unzip marks an entry compressed with normal deflate. One such entry is enough;
  // small files may be stored as they are.
  EXPECT_NE(methods.find("Defl:N"), std::string::npos) << methods;

  const fs::path unpacked = dir_.path() / "unpacked";
  ASSERT_EQ(test::run_shell("unzip -q " + shell_quoted(archive.string()) + " -d " +
                            shell_quoted(unpacked.string())),
            0);
  EXPECT_EQ(read_file(unpacked / "version.txt"), "1.4.2\r\n");
  EXPECT_EQ(read_file(unpacked / "data" / "level.txt"), read_file(game_ / "data" / "level.txt"));
  // unzip restores the Unix permissions kept in the archive, so a missing bit here means the
  // archive did not record it.
  EXPECT_NE(fs::status(unpacked / "SelvorLite.x86_64").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

TEST_F(PublishTool, ListsTheArchiveFilesWithTheirSizesAndHashes) {
  std::string output;
  ASSERT_EQ(publish(good_options(), &output), 0) << output;

  const Json list = Json::parse(read_file(out_ / "SelvorLite_windows.manifest.json"));
  EXPECT_EQ(list["format"], 1);
  EXPECT_EQ(list["game_version"], "1.4.2");
  EXPECT_EQ(list["hash"], "blake2b-256");
  const std::string archive = read_file(out_ / "SelvorLite_windows.zip");
  EXPECT_EQ(list["archive"]["length"], archive.size());
  // The archive's hash has 64 bytes, those of the single files 32, although both are BLAKE2b.
  EXPECT_EQ(list["archive"]["hash"], content_hash(archive, 64));

  // Keyed by name, so the order of the manifest's entries does not matter to the comparison.
  std::map<std::string, std::pair<std::size_t, std::string>> listed;
  for (const auto& entry : list["entries"]) {
    listed[entry["name"]] = {entry["size"], entry["hash"]};
  }
  std::map<std::string, std::pair<std::size_t, std::string>> expected;
  for (const std::string name : {"SelvorLite.x86_64", "version.txt", "data/level.txt"}) {
    // The expected values come from the game folder and not from the archive, so the manifest is
    // checked against what went in. For version.txt that means the bytes with CRLF.
    const std::string content = read_file(game_ / name);
    expected[name] = {content.size(), content_hash(content)};
  }
  EXPECT_EQ(listed, expected) << "every file, no folder";
}

TEST_F(PublishTool, TakesThePasswordOfAProtectedKeyFromTheEnvironment) {
  const fs::path secret = dir_.path() / "protected.key";
  const fs::path public_key = dir_.path() / "protected.pub";
  std::string output;
  // Key generation asks for the password twice, hence two equal lines on standard input. The
  // doubled backslashes leave the \n for printf to turn into line ends.
  ASSERT_EQ(test::run_shell("printf 'sesame\\nsesame\\n' | minisign -G -s " +
                                shell_quoted(secret.string()) + " -p " +
                                shell_quoted(public_key.string()),
                            &output),
            0)
      << output;
  Options options = good_options();
  options["--secret-key"] = secret.string();

  ASSERT_EQ(publish(options, &output, "SELVOR_SIGNING_PASSWORD=sesame"), 0) << output;
  // The public key is passed as the whole text of its file, comment line included, and belongs to
  // the protected key, not to key_.
  const Status status = sign::verify_file_signature(
      out_ / "SelvorLite_windows.zip", read_file(out_ / "SelvorLite_windows.zip.minisig"),
      read_file(public_key));
  EXPECT_TRUE(status.ok()) << status.error();
}

TEST_F(PublishTool, FailsLoudlyAndWritesNothing) {
  const fs::path no_version = dir_.path() / "no-version";
  fs::create_directories(no_version);
  write_file(no_version / "SelvorLite.x86_64", "game");
  const fs::path blank_version = dir_.path() / "blank-version";
  fs::create_directories(blank_version);
  write_file(blank_version / "version.txt", " \r\n");
  const fs::path two_versions = dir_.path() / "two-versions";
  fs::create_directories(two_versions);
  write_file(two_versions / "version.txt", "1.0\n2.0\n");
  // Holds a file from before the run, which must still be there, and alone, after a refused run.
  const fs::path occupied = dir_.path() / "occupied";
  fs::create_directories(occupied);
  write_file(occupied / "old.txt", "old");
  write_file(dir_.path() / "empty-installer.exe", "");

  struct Case {
    std::string label;
    // Edits a fresh copy of the good options in place. Setting "" leaves the option out of the
    // command, and a new name adds an argument.
    std::function<void(Options&)> change;
    std::string expected_message;
  };
  // Most cases break one input and expect the message for it. The case with the installer as
  // secret key names an existing file, so it gets as far as signing the archive, and whatever was
  // made until then must be gone again.
  const std::vector<Case> cases = {
      {"no arguments", [](Options& o) { o.clear(); }, "Usage: "},
      {"unknown argument", [](Options& o) { o["--fast"] = "yes"; }, "unknown argument '--fast'"},
      {"no game folder given", [](Options& o) { o["--game"] = ""; }, "--game is missing"},
      {"no key given", [](Options& o) { o["--secret-key"] = ""; }, "--secret-key is missing"},
      {"no output given", [](Options& o) { o["--out"] = ""; }, "--out is missing"},
      {"game folder absent", [&](Options& o) { o["--game"] = (dir_.path() / "absent").string(); },
       "game folder not found"},
      {"game without version.txt", [&](Options& o) { o["--game"] = no_version.string(); },
       "the game folder has no version.txt"},
      {"blank version.txt", [&](Options& o) { o["--game"] = blank_version.string(); },
       "the game's version.txt is empty"},
      {"two-line version.txt", [&](Options& o) { o["--game"] = two_versions.string(); },
       "the game's version.txt must be a single line"},
      {"blank launcher version", [](Options& o) { o["--launcher-version"] = " "; },
       "--launcher-version is empty"},
      {"launcher version that launchers cannot order",
       [](Options& o) { o["--launcher-version"] = "neueste"; },
       "--launcher-version is not a version such as 1.4.0"},
      {"installer absent", [&](Options& o) { o["--installer"] = (dir_.path() / "x.exe").string(); },
       "installer not found"},
      {"installer empty",
       [&](Options& o) { o["--installer"] = (dir_.path() / "empty-installer.exe").string(); },
       "installer is empty"},
      {"secret key absent", [&](Options& o) { o["--secret-key"] = (dir_.path() / "k").string(); },
       "secret key not found"},
      {"not a secret key", [&](Options& o) { o["--secret-key"] = installer_.string(); },
       "signing SelvorLite_windows.zip failed"},
      {"output folder not empty", [&](Options& o) { o["--out"] = occupied.string(); },
       "--out folder is not empty"},
  };
  // Taken once all inputs exist and before the first run. "release" is not among the names, so a
  // failed run that leaves even an empty output folder is noticed.
  const std::set<std::string> before = names_in(dir_.path());
  for (const Case& c : cases) {
    Options options = good_options();
    c.change(options);
    std::string output;
    // EXPECT lets the remaining cases run after a failure. The label tells which one it was.
    EXPECT_NE(publish(options, &output), 0) << c.label;
    EXPECT_NE(output.find(c.expected_message), std::string::npos) << c.label << ":\n" << output;
    EXPECT_EQ(names_in(dir_.path()), before) << c.label;
    // The listing of dir_ does not look into its folders, so the occupied one is compared
    // separately.
    EXPECT_EQ(names_in(occupied), std::set<std::string>{"old.txt"}) << c.label;
  }
}

}  // namespace
}  // namespace selvor
