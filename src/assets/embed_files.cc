// Build-time tool: turns files into C++ source so they travel inside the executable.
//
//   selvor-embed-files page OUT.cc PAGE_DIR
//       The page table (assets/page_asset.h) of the page built from PAGE_DIR (below), each file
//       stored Brotli-compressed, sorted by key.
//   selvor-embed-files built-page OUT_DIR PAGE_DIR
//       The same built page as files in OUT_DIR, for the page's tests to serve.
//   selvor-embed-files blob OUT.cc NAMESPACE FUNCTION FILE
//       `std::string_view NAMESPACE::FUNCTION()` returning FILE's bytes unchanged.
//
// Building the page: PAGE_DIR holds index.html and the files it loads under plain names
// ("/launcher.js"). Each of those is served as "/assets/index-" + the first eight characters of
// its SHA-256 in URL-safe Base64 + its extension, and index.html is served with its references
// rewritten to those names: an edited file gets a new name, so no cache can hold the old one.
//
// The output is written only when it differs, so an unchanged page does not relink anything.

#include <brotli/encode.h>
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (!in || error) return std::nullopt;
  std::string bytes(size, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

std::optional<std::string> brotli(const std::string& input) {
  std::string output(BrotliEncoderMaxCompressedSize(input.size()), '\0');
  std::size_t size = output.size();
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            input.size(), reinterpret_cast<const std::uint8_t*>(input.data()),
                            &size, reinterpret_cast<std::uint8_t*>(output.data())) != BROTLI_TRUE) {
    return std::nullopt;
  }
  output.resize(size);
  return output;
}

void write_bytes(std::ostream& out, std::string_view name, const std::string& bytes) {
  out << "alignas(16) constexpr unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  // A zero-length array is not valid C++; an empty file still gets one (unused) byte.
  if (bytes.empty()) out << " 0";
  out << "\n};\n";
}

// A C++ string literal for `text`; anything but printable ASCII as an octal escape.
std::string string_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte > 0x7e) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool write_if_changed(const fs::path& path, const std::string& text) {
  if (read_file(path) == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

int fail(const std::string& message) {
  std::fprintf(stderr, "selvor-embed-files: %s\n", message.c_str());
  return 1;
}

// Thrown for a page that cannot be built; the message says what to fix.
struct PageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string read_page_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) throw PageError("cannot read " + path.string());
  return std::move(*bytes);
}

std::string content_hash(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char base64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return std::string(base64, 8);
}

// The page as the browser gets it, by key ("/" + path): index.html with every src and href
// rewritten to the served name of the page file it names, and each of those files under that name
// (files with the same bytes and extension share one). Every reference must name a page file, and
// every page file must be referenced.
std::map<std::string, std::string> build_page(const fs::path& page_dir) {
  const fs::path document_path = page_dir / "index.html";
  std::string document = read_page_file(document_path);

  struct Asset {
    std::string key;
    std::string bytes;
  };
  std::map<std::string, Asset> assets;  // by the name index.html uses: "/" + path
  for (const auto& entry : fs::recursive_directory_iterator(page_dir)) {
    if (!entry.is_regular_file() || entry.path() == document_path) continue;
    std::string bytes = read_page_file(entry.path());
    std::string key = "/assets/index-" + content_hash(bytes) + entry.path().extension().string();
    assets.emplace("/" + fs::relative(entry.path(), page_dir).generic_string(),
                   Asset{std::move(key), std::move(bytes)});
  }

  static const std::regex kReference(R"re(\b(src|href)="([^"]*)")re");
  std::string served;
  std::set<std::string> referenced;
  auto rest = document.cbegin();
  for (std::sregex_iterator it(document.cbegin(), document.cend(), kReference), end; it != end;
       ++it) {
    const auto& match = *it;
    const auto asset = assets.find(match[2].str());
    if (asset == assets.end()) {
      throw PageError("index.html refers to \"" + match[2].str() + "\", which is no file of " +
                      page_dir.string());
    }
    referenced.insert(asset->first);
    served.append(rest, match[2].first).append(asset->second.key);
    rest = match[2].second;
  }
  served.append(rest, document.cend());

  std::map<std::string, std::string> page{{"/index.html", std::move(served)}};
  for (auto& [name, asset] : assets) {
    if (!referenced.contains(name)) {
      throw PageError(page_dir.string() + name + " is not loaded by index.html");
    }
    page.emplace(std::move(asset.key), std::move(asset.bytes));
  }
  return page;
}

int embed_page(const fs::path& output, const fs::path& page_dir) {
  std::ostringstream table;
  std::ostringstream data;
  std::size_t i = 0;
  for (const auto& [key, bytes] : build_page(page_dir)) {
    const auto compressed = brotli(bytes);
    if (!compressed) return fail("cannot compress " + key);
    write_bytes(data, "kFile" + std::to_string(i), *compressed);
    table << "    {" << string_literal(key) << ", {kFile" << i << ", " << compressed->size()
          << "}, " << bytes.size() << "},\n";
    ++i;
  }
  std::ostringstream out;
  out << "// Generated from page/ by selvor-embed-files; do not edit.\n"
      << "#include \"assets/page_asset.h\"\n\nnamespace selvor::assets {\nnamespace {\n\n"
      << data.str() << "\nconstexpr PageAsset kTable[] = {\n"
      << table.str() << "};\n\n}  // namespace\n\n"
      << "std::span<const PageAsset> page_assets() { return kTable; }\n\n"
      << "}  // namespace selvor::assets\n";
  return write_if_changed(output, out.str()) ? 0 : fail("cannot write " + output.string());
}

int write_built_page(const fs::path& out_dir, const fs::path& page_dir) {
  for (const auto& [key, bytes] : build_page(page_dir)) {
    const fs::path path = out_dir / key.substr(1);
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error || !write_if_changed(path, bytes)) return fail("cannot write " + path.string());
  }
  return 0;
}

int embed_blob(const fs::path& output, std::string_view name_space, std::string_view function,
               const fs::path& file) {
  const auto bytes = read_file(file);
  if (!bytes) return fail("cannot read " + file.string());
  std::ostringstream out;
  out << "// Generated from " << file.filename().string()
      << " by selvor-embed-files; do not edit.\n"
      << "#include <string_view>\n\nnamespace " << name_space << " {\nnamespace {\n\n";
  write_bytes(out, "kBytes", *bytes);
  out << "\n}  // namespace\n\nstd::string_view " << function << "() {\n"
      << "  return {reinterpret_cast<const char*>(kBytes), " << bytes->size() << "};\n}\n\n"
      << "}  // namespace " << name_space << "\n";
  return write_if_changed(output, out.str()) ? 0 : fail("cannot write " + output.string());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (sodium_init() < 0) return fail("libsodium cannot start");
  try {
    if (args.size() == 3 && args[0] == "page") return embed_page(args[1], args[2]);
    if (args.size() == 3 && args[0] == "built-page") return write_built_page(args[1], args[2]);
  } catch (const PageError& error) {
    return fail(error.what());
  } catch (const fs::filesystem_error& error) {
    return fail(error.what());
  }
  if (args.size() == 5 && args[0] == "blob") {
    return embed_blob(args[1], args[2], args[3], args[4]);
  }
  return fail(
      "usage: selvor-embed-files page OUT.cc PAGE_DIR | built-page OUT_DIR PAGE_DIR | "
      "blob OUT.cc NAMESPACE FUNCTION FILE");
}
