/*
 * Converts server text to UTF-8 through Windows code pages. find_charset() maps the name to a code
 * page and a kind, and the kind tells character_length() how many bytes the next character takes.
 * decode_character() then turns exactly those bytes into UTF-16 units, which decode_charset()
 * appends as UTF-8. A failure in either step costs one byte and yields one U+FFFD. UTF-8 input
 * skips this loop, and UTF-16 input is put together here without the system's converter.
 */
#include <windows.h>

#include <cstdint>
#include <string>

#include "core/text.h"
#include "platform/charset.h"
#include "platform/utf16_win32.h"

namespace selvor::platform {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

enum class Kind {
  kUtf8,
  kUtf16Le,
  kUtf16Be,
  kSingleByte,  // one byte per character
  kDoubleByte,  // lead bytes start two-byte characters
  kGb18030,     // one, two or four bytes
};

struct Converter {
  Kind kind;
  UINT code_page;
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// The charset names HTTP servers send, with the code page Windows converts them with.
std::optional<Converter> find_charset(std::string_view name) {
  struct Entry {
    // Slots a row leaves out are null, which the search skips; the iso-8859-1 row fills all eight.
    const char* names[8];
    Kind kind;
    UINT code_page;
  };
  static const Entry kTable[] = {
      {{"utf-8", "utf8", "unicode-1-1-utf-8"}, Kind::kUtf8, CP_UTF8},
      {{"utf-16le", "utf-16", "ucs-2", "unicode"}, Kind::kUtf16Le, 1200},
      {{"utf-16be", "unicodefffe"}, Kind::kUtf16Be, 1201},
      {{"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "iso-ir-100", "cp819", "ibm819"},
       Kind::kSingleByte,
       28591},
      {{"us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us"}, Kind::kSingleByte, 20127},
      {{"koi8-r", "koi8"}, Kind::kSingleByte, 20866},
      {{"koi8-u"}, Kind::kSingleByte, 21866},
      {{"ibm866", "cp866", "866"}, Kind::kSingleByte, 866},
      {{"windows-874", "tis-620", "cp874"}, Kind::kSingleByte, 874},
      {{"macintosh", "mac", "x-mac-roman"}, Kind::kSingleByte, 10000},
      {{"shift_jis", "shift-jis", "sjis", "windows-31j", "ms_kanji", "cp932", "x-sjis"},
       Kind::kDoubleByte,
       932},
      {{"gbk", "gb2312", "cp936", "x-gbk", "euc-cn"}, Kind::kDoubleByte, 936},
      {{"gb18030"}, Kind::kGb18030, 54936},
      {{"big5", "cp950", "big5-hkscs", "x-x-big5"}, Kind::kDoubleByte, 950},
      {{"euc-kr", "cp949", "ks_c_5601-1987", "windows-949"}, Kind::kDoubleByte, 949},
  };
  for (const Entry& entry : kTable) {
    for (const char* known : entry.names) {
      if (known != nullptr && equals_ignoring_ascii_case(name, known)) {
        return Converter{entry.kind, entry.code_page};
      }
    }
  }
  // windows-1250 ... windows-1258 (also cp125x), iso-8859-2 ... iso-8859-15 where Windows has them.
  for (const std::string_view prefix : {"windows-", "cp"}) {
    if (starts_with_ignoring_case(name, prefix)) {
      const std::string_view number = name.substr(prefix.size());
      // With exactly four characters, the text comparison lets through only 125 followed by 0 to
      // 8, so std::stoi() sees nothing but digits.
      if (number.size() == 4 && number >= "1250" && number <= "1258") {
        return Converter{Kind::kSingleByte, static_cast<UINT>(std::stoi(std::string(number)))};
      }
    }
  }
  for (const std::string_view prefix : {"iso-8859-", "iso8859-", "iso_8859-"}) {
    if (starts_with_ignoring_case(name, prefix)) {
      const std::string_view number = name.substr(prefix.size());
      for (const std::string_view part : {"2", "3", "4", "5", "6", "7", "8", "9", "13", "15"}) {
        if (number == part) {
          // The code page is 28590 plus the part number: iso-8859-2 gives 28592, iso-8859-15 gives
          // 28605.
          return Converter{Kind::kSingleByte,
                           static_cast<UINT>(28590 + std::stoi(std::string(number)))};
        }
      }
    }
  }
  return std::nullopt;
}

// The length of the character at `in`, 0 when `in[0]` cannot start one.
std::size_t character_length(const Converter& converter, const std::uint8_t* in, std::size_t left) {
  switch (converter.kind) {
    case Kind::kUtf8:
      return 0;  // decoded whole, never character by character
    case Kind::kUtf16Le:
    case Kind::kUtf16Be: {
      // One byte left is half a unit: the answer 2 exceeds what is left, which the caller takes as
      // a cut-off sequence.
      if (left < 2) return 2;
      const unsigned unit =
          converter.kind == Kind::kUtf16Le ? in[0] | (in[1] << 8) : (in[0] << 8) | in[1];
      // A high surrogate announces a pair: 0xD83D takes 4 bytes, 0x20AC takes 2.
      return unit >= 0xD800 && unit <= 0xDBFF ? 4 : 2;
    }
    case Kind::kSingleByte:
      return 1;
    case Kind::kDoubleByte:
      return IsDBCSLeadByteEx(converter.code_page, in[0]) ? 2 : 1;
    case Kind::kGb18030:
      if (in[0] < 0x80) return 1;
      if (in[0] == 0x80 || in[0] == 0xFF) return 0;
      // A second byte of 0x30 to 0x39 marks the four-byte form. With one byte left the answer is
      // 2, so the caller sees a cut-off character.
      return left >= 2 && in[1] >= 0x30 && in[1] <= 0x39 ? 4 : 2;
  }
  return 0;
}

// The UTF-16 units of one whole character; false when the charset has no such character.
bool decode_character(const Converter& converter, const std::uint8_t* in, std::size_t length,
                      std::wstring& units) {
  units.clear();
  if (converter.kind == Kind::kUtf16Le || converter.kind == Kind::kUtf16Be) {
    for (std::size_t i = 0; i < length; i += 2) {
      units += static_cast<wchar_t>(converter.kind == Kind::kUtf16Le ? in[i] | (in[i + 1] << 8)
                                                                     : (in[i] << 8) | in[i + 1]);
    }
    // Valid is a high surrogate followed by a low one, or a single unit that is neither. 0xD83D
    // 0x0041 fails as a pair, since its second unit is no low surrogate.
    const bool pair = units.size() == 2;
    const bool high = units[0] >= 0xD800 && units[0] <= 0xDBFF;
    const bool low_first = units[0] >= 0xDC00 && units[0] <= 0xDFFF;
    const bool low_second = pair && units[1] >= 0xDC00 && units[1] <= 0xDFFF;
    return pair ? (high && low_second) : !(high || low_first);
  }
  wchar_t buffer[4];
  // MB_ERR_INVALID_CHARS makes the call return 0 for bytes the code page does not have, instead of
  // putting a default character in their place.
  const int count =
      MultiByteToWideChar(converter.code_page, MB_ERR_INVALID_CHARS,
                          reinterpret_cast<const char*>(in), static_cast<int>(length), buffer, 4);
  if (count <= 0) return false;
  units.assign(buffer, static_cast<std::size_t>(count));
  return true;
}

}  // namespace

std::optional<std::string> decode_charset(std::string_view bytes, std::string_view charset) {
  const std::optional<Converter> converter = find_charset(charset);
  if (!converter) return std::nullopt;
  if (converter->kind == Kind::kUtf8) return to_valid_utf8(bytes);
  // Character by character, so that each sequence the charset does not have is replaced alone.
  std::string text;
  std::wstring units;
  while (!bytes.empty()) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t length = character_length(*converter, in, bytes.size());
    // The length check comes before decoding, which reads `length` bytes without looking at the
    // end of the input. A Shift_JIS lead byte at the very end has length 2 with one byte left, so
    // it becomes one U+FFFD.
    if (length == 0 || length > bytes.size() || !decode_character(*converter, in, length, units)) {
      text += kReplacementCharacter;
      // Only one byte goes, so that a valid character right behind a stray lead byte is still
      // found.
      bytes.remove_prefix(1);
      continue;
    }
    text += to_utf8(units);
    bytes.remove_prefix(length);
  }
  return text;
}

}  // namespace selvor::platform
