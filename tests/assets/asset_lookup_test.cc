#include "assets/asset_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace selvor::assets {
namespace {

namespace fs = std::filesystem;

// Keys shaped like the page's: hashed asset names under /assets/, plus a folder with an index and a
// second HTML file, so each fallback can be told apart from the final one.
constexpr PageAsset kTable[] = {
    {"/about.html", {}, 0},           {"/assets/index-AbC1.css", {}, 0},
    {"/assets/index-AbC1.js", {}, 0}, {"/docs/index.html", {}, 0},
    {"/index.html", {}, 0},
};

struct LookupCase {
  std::string path;
  std::string expected_key;
};

TEST(AssetLookup, AnswersEveryPathFromTheTable) {
  const std::vector<LookupCase> cases = {
      {"/", "/index.html"},  // root
      {"", "/index.html"},   // bare origin
      {"/index.html", "/index.html"},
      {"/index%2Ehtml", "/index.html"},  // decoded before the lookup
      {"/index%2ehtml", "/index.html"},
      {"/assets/index-AbC1.js", "/assets/index-AbC1.js"},
      {"/assets/index-AbC1.js/", "/assets/index-AbC1.js"},  // one trailing slash dropped
      {"/assets/index-AbC1.js//", "/index.html"},           // ... only one
      {"/assets%2Findex-AbC1.css", "/assets/index-AbC1.css"},
      {"/assets/index-Gone99.js", "/index.html"},  // unknown script: the HTML
      {"/ASSETS/index-AbC1.js", "/index.html"},    // keys match case and all
      {"/index", "/index.html"},                   // ".html" fallback
      {"/about", "/about.html"},                   // ... not the final one
      {"/docs", "/docs/index.html"},               // "/index.html" fallback
      {"/docs/", "/docs/index.html"},
      {"/%ff%fe", "/index.html"},  // not UTF-8: no crash, the HTML
  };
  for (const auto& c : cases) {
    const PageAsset* asset = find_page_asset(c.path, kTable);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->key, c.expected_key) << "path " << c.path;
  }
}

TEST(AssetLookup, TableWithoutIndexAnswersNothingForUnknownPaths) {
  constexpr PageAsset kNoIndex[] = {{"/a.js", {}, 0}};
  EXPECT_EQ(find_page_asset("/b.js", kNoIndex), nullptr);
  EXPECT_NE(find_page_asset("/a.js", kNoIndex), nullptr);
}

TEST(AssetLookup, DecodesRequestPaths) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a%20b", "/a b"},
      {"/%E2%82%AC", "/\u20ac"},
      {"/x/", "/x"},
      {"/%ff", "/\ufffd"},
      {"/caf%C3", "/caf\ufffd"},
      // Each stray byte is replaced on its own; the well-formed characters around it stay.
      {"/%E2%82x%C3%A4%80%ED%A0%80", "/\ufffd\ufffdx\u00e4\ufffd\ufffd\ufffd\ufffd"},
      {"/%zz", "/%zz"},
      {"/%4", "/%4"},
      {"/%", "/%"},
      {"/%2F", "//"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(decode_request_path(path), expected) << path;
  }
}

TEST(AssetLookup, ContentTypesFollowTheExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-AbC1.css", "text/css"},
      {"/assets/index-AbC1.js", "text/javascript"},
      {"/assets/chunk.mjs", "text/javascript"},
      {"/INDEX.HTML", "text/html"},
      {"/assets/logo.svg", "image/svg+xml"},
      {"/assets/font.woff2", "font/woff2"},
      {"/assets/data.bin", "application/octet-stream"},
      {"/v1.0/README", "application/octet-stream"},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(content_type_for(key), expected) << key;
  }
}

TEST(AssetLookup, DamagedStoredBytesAreAnErrorNotACrash) {
  constexpr unsigned char kGarbage[] = {0x1b, 0xff, 0x00, 0x42, 0x13, 0x37};
  const PageAsset damaged{"/index.html", kGarbage, 100};
  const auto result = decompress(damaged);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("/index.html"), std::string::npos);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The table the build embedded is page/ as built: every file index.html loads is served byte for
// byte under "/assets/index-" + eight characters of a content hash + its extension, never under
// its plain name, and index.html is served with its references pointing at those names.
TEST(EmbeddedPage, ServesThePageFilesUnderHashedNamesThatTheDocumentUses) {
  std::map<std::string, std::string> embedded;
  for (const PageAsset& asset : page_assets()) {
    const auto bytes = decompress(asset);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_LE(asset.compressed.size(), asset.size + 16) << asset.key;
    embedded.emplace(asset.key, bytes.value());
  }
  const fs::path page = fs::path(SELVOR_SOURCE_DIR) / "page";
  std::string document = read_file(page / "index.html");
  std::size_t page_files = 1;
  for (const auto& entry : fs::recursive_directory_iterator(page)) {
    const std::string name = "/" + fs::relative(entry.path(), page).generic_string();
    if (!entry.is_regular_file() || name == "/index.html") continue;
    ++page_files;
    const std::string bytes = read_file(entry.path());
    const auto served = std::find_if(embedded.begin(), embedded.end(), [&](const auto& file) {
      return file.first != "/index.html" && file.second == bytes;
    });
    ASSERT_NE(served, embedded.end()) << name << " is not embedded";
    EXPECT_TRUE(std::regex_match(served->first, std::regex("/assets/index-[A-Za-z0-9_-]{8}\\" +
                                                           entry.path().extension().string())))
        << served->first;
    EXPECT_EQ(find_page_asset(name, page_assets())->key, "/index.html") << name;

    const std::string reference = "\"" + name + "\"";
    const auto at = document.find(reference);
    ASSERT_NE(at, std::string::npos) << "index.html does not load " << name;
    document.replace(at, reference.size(), "\"" + served->first + "\"");
  }
  EXPECT_EQ(embedded.size(), page_files);
  EXPECT_EQ(embedded["/index.html"], document);
  const PageAsset* index = find_page_asset("/", page_assets());
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->key, "/index.html");
}

}  // namespace
}  // namespace selvor::assets
