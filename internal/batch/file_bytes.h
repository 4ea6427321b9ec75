// Reading a whole file into memory, for the tools that rewrite files from their content.
// Thread-safety: reentrant.
#pragma once

#include <filesystem>
#include <string>

#include "internal/core/error.h"

namespace corvalith::batch {

enum class FileKinds { Any, RegularOnly };

// The file's bytes; failures read "open <path>: <reason>" or "read <path>: <reason>".
// RegularOnly opens without blocking and refuses anything but a regular file, so a pipe or
// device where a file was expected cannot hang the caller.
core::Result<std::string> readFileBytes(const std::filesystem::path& path, FileKinds kinds = FileKinds::Any);

}  // namespace corvalith::batch
