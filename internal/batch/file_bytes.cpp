/*
 * Forwards each read to the core limited reader; the kinds argument is not used.
 */
#include "internal/batch/file_bytes.h"

#include "internal/core/file_io.h"

namespace corvalith::batch {

core::Result<std::string> readFileBytes(const std::filesystem::path& path, FileKinds, uint64_t limit) {
  return core::readFileLimited(path, limit);
}

}  // namespace corvalith::batch
