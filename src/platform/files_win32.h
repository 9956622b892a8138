#pragma once

// What the Windows file functions share inside the platform layer.

#include <cstdint>
#include <string>

#include "platform/file_tree.h"

namespace selvor::platform {

// How every removal, move and check treats an entry, from the attributes Windows reports for the
// entry itself (opened with FILE_FLAG_OPEN_REPARSE_POINT): any reparse point is a link, whether
// it stands for a folder or a file and whatever its tag, so that nothing ever goes through it.
EntryKind entry_kind_from_attributes(std::uint32_t attributes);

// The access rules of a private folder, as a security descriptor in SDDL: a protected access list
// (nothing passed on from the parent) with one entry that grants the current user full access and
// is passed on to everything made inside. Empty when the current user cannot be read.
std::wstring private_folder_rules();

// Creates the folder `path` with private_folder_rules. False, with the system's error as the
// thread's last error, when it cannot be made or something already stands there
// (ERROR_ALREADY_EXISTS).
bool create_private_directory(const std::wstring& path);

}  // namespace selvor::platform
