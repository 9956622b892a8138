/*
 * Offers the iconv interface on top of Windows' code page functions, with UTF-8 as the one target.
 * iconv_open looks up the source charset and allocates a Converter, which iconv reads and
 * iconv_close frees. iconv works one character at a time: it takes the length from the first
 * bytes, decodes to UTF-16, encodes that as UTF-8, and moves the caller's pointers once the whole
 * character is written. When it stops early, the pointers stand at the first unconverted character
 * and errno tells the reason.
 */
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text.h"
#include "iconv_win32/iconv.h"

namespace {

// Chooses how character_length finds the end of a character and whether decoding goes through a
// Windows code page.
enum class Kind {
  kUtf8,
  kUtf16Le,
  kUtf16Be,
  kSingleByte,  // one byte per character
  kDoubleByte,  // lead bytes start two-byte characters
  kGb18030,     // one, two or four bytes
};

// What an iconv_t points to. It holds no progress between calls; code_page matters just for the
// single-byte, double-byte and GB18030 kinds, as UTF-8 and UTF-16 are handled without it.
struct Converter {
  Kind kind;
  UINT code_page;
};

// Changes ASCII letters alone, whatever the locale. find_charset compares with lower-case names,
// so its argument has to pass through here first.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The charset names HTTP servers send, with the code page Windows converts them with.
bool find_charset(const std::string& name, Converter& converter) {
  struct Entry {
    // Slots a row leaves out are null, and the search skips them. The iso-8859-1 row fills all
    // eight, so a ninth name needs a larger array.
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
      if (known != nullptr && name == known) {
        converter = {entry.kind, entry.code_page};
        return true;
      }
    }
  }
  // windows-1250 ... windows-1258 (also cp125x), iso-8859-2 ... iso-8859-15 where Windows has them.
  for (const char* prefix : {"windows-", "cp"}) {
    if (name.starts_with(prefix)) {
      const std::string number = name.substr(std::strlen(prefix));
      // At four characters, text between "1250" and "1258" must be "125" and a digit from 0 to 8,
      // so std::stoi cannot fail here.
      if (number.size() == 4 && number >= "1250" && number <= "1258") {
        converter = {Kind::kSingleByte, static_cast<UINT>(std::stoi(number))};
        return true;
      }
    }
  }
  for (const char* prefix : {"iso-8859-", "iso8859-", "iso_8859-"}) {
    if (name.starts_with(prefix)) {
      const std::string number = name.substr(std::strlen(prefix));
      // iso-8859-1 was already found in the table. A part not listed here, such as 10, ends in
      // false and makes iconv_open fail.
      static const char* const kParts[] = {"2", "3", "4", "5", "6", "7", "8", "9", "13", "15"};
      for (const char* part : kParts) {
        if (number == part) {
          // The code pages follow the part numbers: iso-8859-15 gives 28590 + 15 = 28605.
          converter = {Kind::kSingleByte, static_cast<UINT>(28590 + std::stoi(number))};
          return true;
        }
      }
    }
  }
  return false;
}

// Judges the lead byte alone; the bytes after it are checked in iconv. 0xC0 and 0xC1 could only
// start overlong forms, and 0xF5 upwards would lie beyond U+10FFFF.
std::size_t utf8_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;  // never a lead byte
}

// The length of the character at `in`, 0 when `in[0]` cannot start one.
std::size_t character_length(const Converter& converter, const std::uint8_t* in, std::size_t left) {
  // The result may exceed `left`; iconv takes that as a character cut off by the end of the input.
  switch (converter.kind) {
    case Kind::kUtf8:
      return utf8_length(in[0]);
    case Kind::kUtf16Le:
    case Kind::kUtf16Be: {
      // A lone byte cannot be judged yet, so the answer is more than there is.
      if (left < 2) return 2;
      const unsigned unit =
          converter.kind == Kind::kUtf16Le ? in[0] | (in[1] << 8) : (in[0] << 8) | in[1];
      // A high surrogate announces a pair: the bytes 3D D8 in little-endian order give 0xD83D,
      // hence 4 bytes. A lone low surrogate gets 2 and is refused by decode_character.
      return unit >= 0xD800 && unit <= 0xDBFF ? 4 : 2;
    }
    case Kind::kSingleByte:
      return 1;
    case Kind::kDoubleByte:
      return IsDBCSLeadByteEx(converter.code_page, in[0]) ? 2 : 1;
    case Kind::kGb18030:
      if (in[0] < 0x80) return 1;
      if (in[0] == 0x80 || in[0] == 0xFF) return 0;
      // A second byte from 0x30 to 0x39 marks the four-byte form, so 81 30 starts four bytes and
      // 81 40 is two. With the lead byte alone, 2 already exceeds `left`.
      return left >= 2 && in[1] >= 0x30 && in[1] <= 0x39 ? 4 : 2;
  }
  return 0;
}

// The UTF-16 units of one whole character; false when the charset has no such character.
bool decode_character(const Converter& converter, const std::uint8_t* in, std::size_t length,
                      std::wstring& units) {
  units.clear();
  if (converter.kind == Kind::kUtf16Le || converter.kind == Kind::kUtf16Be) {
    // Reads in[i + 1] unchecked: `length` is 2 or 4 here, and iconv has made sure that many bytes
    // are there.
    for (std::size_t i = 0; i < length; i += 2) {
      units += static_cast<wchar_t>(converter.kind == Kind::kUtf16Le ? in[i] | (in[i + 1] << 8)
                                                                     : (in[i] << 8) | in[i + 1]);
    }
    const bool pair = units.size() == 2;
    const bool high = units[0] >= 0xD800 && units[0] <= 0xDBFF;
    const bool low_first = units[0] >= 0xDC00 && units[0] <= 0xDFFF;
    const bool low_second = pair && units[1] >= 0xDC00 && units[1] <= 0xDFFF;
    // Two units must be a high and then a low surrogate: D83D DE00 passes, D83D 0041 does not. A
    // single unit must be no surrogate at all.
    return pair ? (high && low_second) : !(high || low_first);
  }
  wchar_t buffer[4];
  // MB_ERR_INVALID_CHARS makes bytes without a meaning fail instead of turning into a replacement
  // character.
  const int count =
      MultiByteToWideChar(converter.code_page, MB_ERR_INVALID_CHARS,
                          reinterpret_cast<const char*>(in), static_cast<int>(length), buffer, 4);
  if (count <= 0) return false;
  units.assign(buffer, static_cast<std::size_t>(count));
  return true;
}

}  // namespace

iconv_t iconv_open(const char* to_code, const char* from_code) {
  Converter found{};
  // The target must be exactly "utf-8" in any case; a suffix such as "//TRANSLIT" is refused too.
  if (lower(to_code) != "utf-8" || !find_charset(lower(from_code), found)) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  return new Converter(found);
}

// Takes what a successful iconv_open returned, never its failure value of -1, which points to no
// Converter.
int iconv_close(iconv_t converter) {
  delete static_cast<Converter*>(converter);
  return 0;
}

std::size_t iconv(iconv_t handle, char** in, std::size_t* in_left, char** out,
                  std::size_t* out_left) {
  // None of the charsets carries a shift state: resetting and flushing have nothing to do.
  if (in == nullptr || *in == nullptr) return 0;
  const Converter& converter = *static_cast<const Converter*>(handle);
  std::wstring units;
  while (*in_left > 0) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(*in);
    const std::size_t length = character_length(converter, bytes, *in_left);
    if (length == 0) {
      errno = EILSEQ;
      return static_cast<std::size_t>(-1);
    }
    // EINVAL leaves the cut character in the input. After E2 82 the caller keeps both bytes and
    // calls again once the next one has arrived.
    if (length > *in_left) {
      errno = EINVAL;
      return static_cast<std::size_t>(-1);
    }
    std::string utf8;
    if (converter.kind == Kind::kUtf8) {
      utf8.assign(*in, length);
      // UTF-8 input is copied once it proves valid; clearing it leads to the EILSEQ below.
      if (!selvor::is_valid_utf8(utf8)) utf8.clear();
    } else if (decode_character(converter, bytes, length, units)) {
      // The first call measures, the second writes into the string sized to fit.
      const int size =
          WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(),
                              static_cast<int>(units.size()), nullptr, 0, nullptr, nullptr);
      utf8.resize(static_cast<std::size_t>(size > 0 ? size : 0));
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(),
                          static_cast<int>(units.size()), utf8.data(), size, nullptr, nullptr);
    }
    // A converted character has at least one byte, so empty stands for every failure above.
    if (utf8.empty()) {
      errno = EILSEQ;
      return static_cast<std::size_t>(-1);
    }
    // Tested before the copy, so the output never ends in part of a character and the caller can
    // go on with a fresh buffer.
    if (utf8.size() > *out_left) {
      errno = E2BIG;
      return static_cast<std::size_t>(-1);
    }
    std::memcpy(*out, utf8.data(), utf8.size());
    *out += utf8.size();
    *out_left -= utf8.size();
    *in += length;
    *in_left -= length;
  }
  return 0;
}
