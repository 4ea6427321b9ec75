// Whole-file copies that never leave a half-written file and never replace one: the bytes
// go into a temporary file beside the target (core/file_io), which takes the target's name
// only when nothing is there.
// Thread-safety: no state; call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "internal/core/error.h"

namespace corvalith::core {

enum class CopyMetadata {
  Fresh,  // a new file: rights 0666 less the creation mask, the current time
  Keep,   // the source's rights and access and modification times
};
enum class CopyDurability {
  Cached,  // left to the system's cache
  Synced,  // on disk before the target appears (the source is about to be deleted)
};

// Copies the regular file `source` to `target`, which must not exist: fails with
// "create <target>: file exists" when something is there by the time the copy is done, and
// with "read <source>: not a regular file" for a pipe, device or folder.
Status copyFileNew(const std::filesystem::path& source, const std::filesystem::path& target,
                   CopyMetadata metadata = CopyMetadata::Fresh, CopyDurability durability = CopyDurability::Cached);

// Renames without replacing: the system's code (zero on success), EEXIST when `to` exists.
std::error_code renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvalith::core
