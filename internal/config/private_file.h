// Writing the program's own state files in the data folder: readable by the owner only
// (0600) and replaced as a whole, so a crash or a full disk never leaves half a file.
// Thread-safety: reentrant; two writers of one path each leave a complete file, the later
// rename wins.
#pragma once

#include <filesystem>
#include <string_view>

#include "internal/core/error.h"

namespace corvalith::config {

core::Status writePrivateFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvalith::config
