#include <iconv.h>

#include <cerrno>
#include <memory>

#include "core/text.h"
#include "platform/charset.h"

namespace selvor::platform {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

struct IconvCloser {
  void operator()(void* descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};

}  // namespace

std::optional<std::string> decode_charset(std::string_view bytes, std::string_view charset) {
  const iconv_t descriptor = iconv_open("UTF-8", std::string(charset).c_str());
  if (descriptor == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  const std::unique_ptr<void, IconvCloser> closer(descriptor);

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
  // glibc writes code points beyond U+10FFFF (which UCS-4 input can hold) in the long forms of
  // early UTF-8; they are no UTF-8 today and become U+FFFD here.
  return to_valid_utf8(out);
}

}  // namespace selvor::platform
