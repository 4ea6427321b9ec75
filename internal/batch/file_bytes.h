// Reading a whole file into memory, for the tools that rewrite files from their content.
// Thread-safety: reentrant.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "internal/core/error.h"

namespace corvalith::batch {

// The most a tool holds of one file in memory; larger files are refused before reading.
inline constexpr uint64_t kInMemoryLimit = uint64_t{512} << 20;

enum class FileKinds { Any, RegularOnly };

// The file's bytes; failures read "open <path>: <reason>", "read <path>: <reason>",
// "read <path>: not a regular file" (a pipe, device or folder never blocks the caller) or
// "read <path>: too large (…)". `kinds` is kept for callers that name it: only regular
// files are read either way.
core::Result<std::string> readFileBytes(const std::filesystem::path& path, FileKinds kinds = FileKinds::Any,
                                        uint64_t limit = kInMemoryLimit);

}  // namespace corvalith::batch
