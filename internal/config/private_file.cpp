/*
 * Writes the bytes to a uniquely named temporary beside the target, sets it to 0600, flushes and
 * closes it, then renames it over the target. Any failing step after creation removes the
 * temporary and reports the operation and path.
 */
#include "internal/config/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal/core/file_descriptor.h"
#include "internal/core/file_system.h"

namespace corvalith::config {

namespace {

std::error_code errnoCode() { return std::error_code(errno, std::generic_category()); }

}  // namespace

core::Status writePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
  // A name of its own per writer (mkstemp creates it 0600), beside the target so the rename
  // stays within one file system.
  std::string temporary = path.string() + ".XXXXXX";
  core::FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(core::systemError("create", temporary, errnoCode()));
  auto discard = [&](std::string_view operation) {
    auto error = core::systemError(operation, temporary, errnoCode());
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  };
  // Sets the mode explicitly so it does not depend on the process umask; rename keeps this file's
  // mode, not the replaced file's.
  if (::fchmod(file.get(), 0600) != 0) return discard("set permissions of");
  if (!core::writeAll(core::posixFileSystem(), file.get(), bytes.data(), bytes.size(), temporary))
    return discard("write");
  if (::fsync(file.get()) != 0) return discard("write");
  // release() hands the descriptor to close, so a close error is seen here and reported as a
  // failed write.
  if (::close(file.release()) != 0) return discard("write");
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    auto error = core::systemError("replace", path, errnoCode());
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace corvalith::config
