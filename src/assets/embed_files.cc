// Build-time tool: turns files into C++ source so they travel inside the executable.
//
//   selvor-embed-files page OUT.cc ROOT FILE...
//       The page table (assets/page_asset.h): one entry per FILE, keyed "/" + its path below ROOT,
//       stored Brotli-compressed, sorted by key.
//   selvor-embed-files blob OUT.cc NAMESPACE FUNCTION FILE
//       `std::string_view NAMESPACE::FUNCTION()` returning FILE's bytes unchanged.
//
// The output is written only when it differs, so an unchanged page does not relink anything.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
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

int embed_page(const fs::path& output, const fs::path& root, std::vector<fs::path> files) {
  struct Entry {
    std::string key;
    std::string compressed;
    std::size_t size;
  };
  std::vector<Entry> entries;
  for (const auto& file : files) {
    const auto bytes = read_file(file);
    if (!bytes) return fail("cannot read " + file.string());
    const auto relative = fs::relative(file, root).generic_string();
    if (relative.empty() || relative.starts_with("..")) {
      return fail(file.string() + " is not below " + root.string());
    }
    auto compressed = brotli(*bytes);
    if (!compressed) return fail("cannot compress " + file.string());
    entries.push_back({"/" + relative, std::move(*compressed), bytes->size()});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });

  std::ostringstream out;
  out << "// Generated from page/ by selvor-embed-files; do not edit.\n"
      << "#include \"assets/page_asset.h\"\n\nnamespace selvor::assets {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    write_bytes(out, "kFile" + std::to_string(i), entries[i].compressed);
  }
  out << "\nconstexpr PageAsset kTable[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "    {" << string_literal(entries[i].key) << ", {kFile" << i << ", "
        << entries[i].compressed.size() << "}, " << entries[i].size << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const PageAsset> page_assets() { return kTable; }\n\n"
      << "}  // namespace selvor::assets\n";
  return write_if_changed(output, out.str()) ? 0 : fail("cannot write " + output.string());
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
  if (args.size() >= 3 && args[0] == "page") {
    return embed_page(args[1], args[2], {args.begin() + 3, args.end()});
  }
  if (args.size() == 5 && args[0] == "blob") {
    return embed_blob(args[1], args[2], args[3], args[4]);
  }
  return fail(
      "usage: selvor-embed-files page OUT.cc ROOT FILE... | blob OUT.cc NAMESPACE FUNCTION FILE");
}
