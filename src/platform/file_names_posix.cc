// POSIX side of file_names.h: Linux file systems compare names byte for byte.

#include "platform/file_names.h"

namespace selvor::platform {

std::string file_name_key(std::string_view name) { return std::string(name); }

bool FileNameLess::operator()(std::string_view a, std::string_view b) const { return a < b; }

bool is_refused_file_name(std::string_view /*name*/) { return false; }

}  // namespace selvor::platform
