// Reading a whole file into memory, for the tools that rewrite files from their content.
// Thread-safety: reentrant.
#pragma once

#include <filesystem>
#include <string>

#include "internal/core/error.h"

namespace corvalith::batch {

// The file's bytes; failures read "open <path>: <reason>" or "read <path>: <reason>".
core::Result<std::string> readFileBytes(const std::filesystem::path& path);

}  // namespace corvalith::batch
