// The page build of selvor-embed-files: the files index.html loads get content-hashed names and
// the document points at them; a reference to a missing file and a file nothing loads are refused,
// since either would leave the window without its style or its script.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/release_server.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

// Tests below spell out the first eight characters of each hash as file names, so changing one
// byte of these texts, the newline included, means working out new names there.
const std::string kScript = "console.log(1);\n";  // SHA-256 in URL-safe Base64: tgPZRusr...
const std::string kStyle = "body{color:red}\n";   // dNlK7eFj...

// Binary mode keeps line ends as they are, so built files are compared byte for byte. A file that
// cannot be opened reads as an empty text.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  // Names such as "styles/launcher.css" need their folder first, as an ofstream does not create
  // one.
  fs::create_directories(path.parent_path());
  // The unnamed stream closes at the end of this statement, so the text is written out before the
  // tool starts.
  std::ofstream(path, std::ios::binary) << text;
}

struct Build {
  // The wait status from pclose, not a bare exit code; 0 means the tool ended normally with exit
  // code 0.
  int status;
  std::string output;                        // what the tool printed
  std::map<std::string, std::string> files;  // built files by path below the output folder
};

// Runs `selvor-embed-files built-page` on a page folder holding `files`.
Build build_page(const std::map<std::string, std::string>& files) {
  const test::TempDir dir;
  for (const auto& [name, text] : files) write_text(dir.path() / "page" / name, text);
  // The output folder comes before the page folder. 2>&1 sends the error stream into the pipe too,
  // so complaints end up in `output`.
  const std::string command = test::shell_quote(SELVOR_BUILD_DIR "/src/assets/selvor-embed-files") +
                              " built-page " + test::shell_quote((dir.path() / "out").string()) +
                              " " + test::shell_quote((dir.path() / "page").string()) + " 2>&1";
  Build build{};
  FILE* pipe = popen(command.c_str(), "r");
  std::array<char, 512> buffer{};
  // fread returns 0 at the end of the output, which ends the loop; a short last block adds just
  // its `n` bytes. Reading to the end before pclose keeps the tool from blocking on a full pipe.
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    build.output.append(buffer.data(), n);
  }
  build.status = pclose(pipe);
  // A refused build may leave no output folder, and iterating over a missing one would throw.
  // `files` then stays empty, which the refusal test expects.
  if (fs::exists(dir.path() / "out")) {
    for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "out")) {
      if (entry.is_regular_file()) {
        build.files[fs::relative(entry.path(), dir.path() / "out").generic_string()] =
            read_text(entry.path());
      }
    }
  }
  return build;
}

// Input and expected documents share this frame, so comparing them also shows that the tool
// changes nothing outside the references.
std::string document(const std::string& head) {
  return "<!doctype html>\n<html lang=\"de\">\n<head>" + head + "</head><body></body></html>\n";
}

TEST(PageBuild, LoadedFilesGetHashedNamesAndTheDocumentPointsAtThem) {
  const auto build = build_page({
      {"index.html", document(R"(<script type="module" crossorigin src="/launcher.js"></script>)"
                              R"(<link rel="stylesheet" href="/styles/launcher.css">)")},
      {"launcher.js", kScript},
      {"styles/launcher.css", kStyle},
  });
  ASSERT_EQ(build.status, 0) << build.output;
  const std::map<std::string, std::string> expected = {
      {"index.html",
       document(R"(<script type="module" crossorigin src="/assets/index-tgPZRusr.js"></script>)"
                R"(<link rel="stylesheet" href="/assets/index-dNlK7eFj.css">)")},
      {"assets/index-tgPZRusr.js", kScript},
      {"assets/index-dNlK7eFj.css", kStyle},
  };
  // Comparing the whole map also rules out extra files, such as a copy left under the plain name
  // "launcher.js".
  EXPECT_EQ(build.files, expected);
}

TEST(PageBuild, TwoIdenticalFilesShareOneName) {
  const auto build = build_page({
      {"index.html", document(R"(<script src="/a.js"></script><script src="/b.js"></script>)")},
      {"a.js", kScript},
      {"b.js", kScript},
  });
  ASSERT_EQ(build.status, 0) << build.output;
  // index.html and one script: equal bytes give an equal hash, so a.js and b.js end up as the same
  // file.
  EXPECT_EQ(build.files.size(), 2U);
  EXPECT_EQ(build.files.at("index.html"),
            document(R"(<script src="/assets/index-tgPZRusr.js"></script>)"
                     R"(<script src="/assets/index-tgPZRusr.js"></script>)"));
}

TEST(PageBuild, RefusesPagesThatWouldNotLoad) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string complaint;
  };
  // In the relative-name case launcher.js does exist, so it is the missing leading slash that gets
  // refused. The quotes in its complaint matter: "launcher.js" in quotes is not found inside
  // "/launcher.js" in quotes.
  const std::vector<Case> cases = {
      {"reference to a missing file",
       {{"index.html", document(R"(<script src="/launcher.js"></script>)")}},
       "\"/launcher.js\""},
      {"reference by a relative name",
       {{"index.html", document(R"(<script src="launcher.js"></script>)")},
        {"launcher.js", kScript}},
       "\"launcher.js\""},
      {"file that nothing loads",
       {{"index.html", document(R"(<script src="/launcher.js"></script>)")},
        {"launcher.js", kScript},
        {"old.css", kStyle}},
       "/old.css is not loaded by index.html"},
      {"no document", {{"launcher.js", kScript}}, "index.html"},
  };
  for (const auto& c : cases) {
    const auto build = build_page(c.files);
    EXPECT_NE(build.status, 0) << c.name;
    EXPECT_NE(build.output.find(c.complaint), std::string::npos) << c.name << ": " << build.output;
    EXPECT_TRUE(build.files.empty()) << c.name;
  }
}

}  // namespace
}  // namespace selvor
