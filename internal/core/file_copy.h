// Whole-file copies that never leave a half-written file and never replace one: the bytes
// go into a temporary file beside the target, which is linked in under the target's name
// only when nothing is there.
// Thread-safety: no state; call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "internal/core/error.h"

namespace corvalith::core {

inline constexpr size_t kCopyBufferSize = 1 << 20;  // 1 MiB, whatever the file's size

enum class CopyMetadata {
  Fresh,  // a new file: rights 0666 less the creation mask, the current time
  Keep,   // the source's rights and access and modification times
};
enum class CopyDurability {
  Cached,  // left to the system's cache
  Synced,  // on disk before the target appears (the source is about to be deleted)
};

// Streams all bytes from one open file to another through one buffer; returns the count.
// Errors name `sourcePath` or `targetPath`.
Result<uint64_t> copyWithProgress(int targetFd, int sourceFd, const std::filesystem::path& targetPath,
                                  const std::filesystem::path& sourcePath);

// Copies the regular file `source` to `target`, which must not exist: fails with
// "<target>: file exists" (EEXIST) when something is there by the time the copy is done.
Status copyFileNew(const std::filesystem::path& source, const std::filesystem::path& target,
                   CopyMetadata metadata = CopyMetadata::Fresh, CopyDurability durability = CopyDurability::Cached);

// Renames without replacing: fails with EEXIST when `to` exists. Falls back to a check then
// rename on file systems without an atomic form.
Status renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// The same, giving the system's code (zero on success) for callers that choose by it.
std::error_code renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvalith::core
