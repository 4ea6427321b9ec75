/*
 * Copies a regular file to a new name by streaming it into a PendingFile begun with CreateNew and
 * then committing it, so the target appears only when complete and only if nothing has taken the
 * name.
 */
#include "internal/core/file_copy.h"

#include <cerrno>

#include "internal/core/file_io.h"
#include "internal/core/file_system.h"

namespace corvalith::core {

namespace fs = std::filesystem;

std::error_code renameWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (fileSystem().renameNoReplace(from.c_str(), to.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

Status copyFileNew(const fs::path& source, const fs::path& target, CopyMetadata metadata, CopyDurability durability) {
  struct stat status;
  auto opened = openRegularFile(source, &status);
  if (!opened) return std::unexpected(opened.error());
  // Closes the source on every return, failures included.
  struct CloseSource {
    int fd;
    ~CloseSource() { fileSystem().close(fd); }
  } input{*opened};

  auto output = PendingFile::begin(target, Placement::CreateNew,
                                   durability == CopyDurability::Synced ? Durability::Synced : Durability::Cached);
  if (!output) return std::unexpected(output.error());
  // The source's stat, times included, is applied by commit in place of the defaults of a new
  // file.
  if (metadata == CopyMetadata::Keep) output->takeRightsOf(status, true);
  if (auto copied = output->copyFrom(input.fd, source); !copied) return std::unexpected(copied.error());
  return output->commit();
}

}  // namespace corvalith::core
