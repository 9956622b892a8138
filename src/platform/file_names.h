#pragma once

// Names as this system's file system compares them. Linux compares bytes; NTFS compares names
// ordinally ignoring case, so on Windows "Data.pak" and "data.pak" are one file, and some names
// are never plain files at all (devices, alternate data streams, names Windows trims, short
// aliases of other names).

#include <string>
#include <string_view>

namespace selvor::platform {

// A key that two names (UTF-8; a single name or a "/"-separated relative path) share exactly when
// the file system takes them for the same name: the bytes themselves on POSIX; on Windows the
// name upper-cased by the file system's own casing rules (as an ordinal comparison ignoring case
// sees it). Invalid UTF-8 is taken with U+FFFD in place of its bad bytes.
std::string file_name_key(std::string_view name);

// Orders names by file_name_key, so that a map or set keyed by it holds each file once.
struct FileNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

// Whether the file system would take the one path component `name` (UTF-8) for something other
// than a plain file of that name, so that an archive must not use it. Never on POSIX. On Windows:
// a reserved device name in any case, with or without an extension ("CON", "nul.txt", "COM1"), a
// colon (an alternate data stream), a trailing dot or blank (Windows drops them, so the name
// would meet another one), or the form of an 8.3 short name with a tilde ("DATA~1.PAK"), which
// can be another long name's alias.
bool is_refused_file_name(std::string_view name);

}  // namespace selvor::platform
