// Reading and writing a user's files so that a failure never costs them a byte. A new
// version is written into a temporary created exclusively beside the target
// (".<name>.<8 hex>.cv-tmp", never opened over anything), given the target's rights, and
// renamed over the target only when complete; on any failure the temporary is removed. A
// link is written through to the file it names; a read-only target is refused. Every system
// call goes through core::fileSystem(), so tests can make any of them fail.
// Thread-safety: reentrant; two writers of one target each get their own temporary and the
// last rename wins whole.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace corvalith::core {

enum class Durability {
  Cached,  // left to the system's cache
  Synced,  // the content and the folder entry are on disk when the call returns
};

enum class Placement {
  Replace,    // the target may exist and is replaced (after the read-only and type checks)
  CreateNew,  // the target must not exist: "create <target>: file exists" otherwise
};

// Refusals with their own wording, so callers and tests can tell them apart.
inline constexpr std::string_view kNotRegularFile = "not a regular file";
inline constexpr std::string_view kReadOnlyFile = "the file is read-only";

// The new content of one file, filled by the caller and committed in one step.
class PendingFile {
 public:
  static Result<PendingFile> begin(const std::filesystem::path& target, Placement placement, Durability durability);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();  // removes the temporary unless committed

  Status write(std::string_view bytes);
  // Writes at `offset` of the temporary, leaving its position alone: for writers that fill
  // their parts of one file from several threads.
  Status writeAt(uint64_t offset, std::string_view bytes);
  // Streams the rest of an open file in; returns the number of bytes copied.
  Result<uint64_t> copyFrom(int sourceFd, const std::filesystem::path& sourcePath);
  // The rights (and, when `withTimes`, access and modification times) the file gets at
  // commit, in place of the target's own or the defaults of a new file.
  void takeRightsOf(const struct stat& status, bool withTimes);
  // For writers that learn only at the end whether the file must reach the disk.
  void setDurability(Durability durability) { durability_ = durability; }
  Status commit();

  // The temporary's descriptor, for writers that move bytes with the kernel's help; they
  // call through fileSystem() so that faults can be injected there too.
  int descriptor() const { return fd_; }
  // Where the content goes: the target with any link resolved.
  const std::filesystem::path& target() const { return target_; }

 private:
  PendingFile() = default;
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  Placement placement_ = Placement::Replace;
  Durability durability_ = Durability::Synced;
  bool haveRights_ = false;
  bool withTimes_ = false;
  struct stat rights_ {};
};

// The whole content of `target` becomes `bytes`.
Status replaceFile(const std::filesystem::path& target, std::string_view bytes,
                   Durability durability = Durability::Synced);
// A new file that must not exist yet.
Status writeNewFile(const std::filesystem::path& target, std::string_view bytes,
                    Durability durability = Durability::Cached);
// Fills a pending file through `fill` and commits it when `fill` succeeds.
Status writeStreamed(const std::filesystem::path& target, Placement placement, Durability durability,
                     const std::function<Status(PendingFile&)>& fill);

// Opens a file for reading without blocking on a pipe or device, and refuses anything but
// a regular file with "<operation> <path>: not a regular file". The caller closes the
// descriptor through fileSystem().
Result<int> openRegularFile(const std::filesystem::path& path, struct stat* status = nullptr);
// A stdio stream reading a regular file through fileSystem(), for libraries that read
// through stdio: a fault injected there reaches them as a read error. Refuses as
// openRegularFile() does; fclose() closes the file.
Result<FILE*> openReadingStream(const std::filesystem::path& path);
// The status of a regular file, or the refusal above (links followed).
Result<struct stat> regularFileStatus(const std::filesystem::path& path);

inline constexpr uint64_t kNoLimit = UINT64_MAX;
// The bytes of a regular file, refused before reading with "read <path>: too large (…)"
// when it holds more than `limit` bytes.
Result<std::string> readFileLimited(const std::filesystem::path& path, uint64_t limit = kNoLimit);
// At most the first `count` bytes of a regular file, for decisions taken from a prefix.
Result<std::string> readPrefix(const std::filesystem::path& path, size_t count);
// "read <path>: too large (N MiB, at most M MiB)".
Error tooLarge(const std::filesystem::path& path, uint64_t size, uint64_t limit);

// True for names this module gives its temporaries.
bool isOwnTemporaryName(std::string_view name);
// Removes this program's own temporaries in `folder` older than an hour (a crash or a kill
// leaves them behind). Quiet: a folder that cannot be read is left alone.
void removeStaleTemporaries(const std::filesystem::path& folder);

}  // namespace corvalith::core
