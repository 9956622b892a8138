#pragma once

// Removal and checks in folders that others may have planted links in. Nothing here ever follows
// a link: a link (on Windows every reparse point: a symbolic link, a junction, a mount point) is a
// leaf, looked at and removed as itself, never entered and never written through.

#include <filesystem>

#include "core/result.h"

namespace selvor::platform {

enum class EntryKind { missing, file, folder, link, other };

// What stands at `path`, its last component not followed: a link is a link, whatever it points
// to. `other` is a device, a pipe or a socket. Missing is no failure; a path that cannot be looked
// at (no access to its folder) fails with the system's message.
Result<EntryKind> entry_kind(const std::filesystem::path& path);

// Removes the one entry at `path`: a file (a read-only one too), a link as a link and never its
// target, or an empty folder. Missing counts as removed. Fails with the system's message, e.g. for
// a folder that still holds something.
Status remove_entry(const std::filesystem::path& path);

// Removes `path` and everything below it, depth first, read-only files included. A link at
// `path` or anywhere below is removed as a link: its target, wherever it points, stays whole.
// Missing counts as removed. Fails with the system's message at the first entry that stays.
Status remove_tree(const std::filesystem::path& path);

// Creates the folder `path` (its parent must exist) so that only the current user can use it: on
// Windows with an access list of its own, protected from what the parent would pass on, that
// grants the current user alone; on POSIX as a plain folder under the process's umask. An existing
// real folder is kept as it is; anything else in its place fails. Fails with the system's message.
Status create_private_folder(const std::filesystem::path& path);

}  // namespace selvor::platform
