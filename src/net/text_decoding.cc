#include "net/text_decoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <memory>

#include "core/text.h"

namespace selvor::net {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHttpBlanks = " \t";

bool is_utf8_name(std::string_view charset) {
  return charset.empty() || equals_ignoring_ascii_case(charset, "utf-8") ||
         equals_ignoring_ascii_case(charset, "utf8");
}

struct IconvCloser {
  void operator()(void* descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

Converter open_converter_to_utf8(std::string_view charset) {
  const std::string from = is_utf8_name(charset) ? std::string("UTF-8") : std::string(charset);
  iconv_t descriptor = iconv_open("UTF-8", from.c_str());
  // A charset the system does not know is read as UTF-8 rather than failing the whole check.
  if (descriptor == reinterpret_cast<iconv_t>(-1)) descriptor = iconv_open("UTF-8", "UTF-8");
  return Converter(descriptor);
}

}  // namespace

std::string charset_parameter(std::string_view content_type) {
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    const std::string_view parameter = content_type.substr(start + 1, end - start - 1);
    start = end;
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equals_ignoring_ascii_case(trim(parameter.substr(0, equals), kHttpBlanks), "charset"))
      continue;
    std::string_view value = trim(parameter.substr(equals + 1), kHttpBlanks);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return {};
}

std::string decode_text(std::string_view bytes, std::string_view charset) {
  if (is_utf8_name(charset) && bytes.starts_with(kUtf8ByteOrderMark)) {
    bytes.remove_prefix(kUtf8ByteOrderMark.size());
  }
  const Converter converter = open_converter_to_utf8(charset);
  const auto descriptor = static_cast<iconv_t>(converter.get());

  std::string out;
  // iconv's interface takes non-const input although it never writes to it.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[4096];
  while (in_left > 0) {
    char* out_position = buffer;
    std::size_t out_left = sizeof buffer;
    const bool stopped =
        iconv(descriptor, &in, &in_left, &out_position, &out_left) == static_cast<std::size_t>(-1);
    const int error = errno;
    out.append(buffer, static_cast<std::size_t>(out_position - buffer));
    if (stopped && error != E2BIG) {
      // An invalid or cut-off sequence: one replacement character, then go on after its first byte.
      out += kReplacementCharacter;
      ++in;
      --in_left;
      iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // A stateful charset may still hold a shift sequence.
  char* out_position = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(descriptor, nullptr, nullptr, &out_position, &out_left);
  out.append(buffer, static_cast<std::size_t>(out_position - buffer));
  return out;
}

}  // namespace selvor::net
