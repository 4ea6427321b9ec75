#include "internal/batch/file_bytes.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvalith::batch {

core::Result<std::string> readFileBytes(const std::filesystem::path& path, FileKinds kinds) {
  bool regularOnly = kinds == FileKinds::RegularOnly;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
  if (fd < 0) return std::unexpected(core::systemError("open", path, core::lastSystemError()));
  std::string out;
  struct stat status {};
  bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (regularOnly && !regular) {
    ::close(fd);
    return std::unexpected(core::systemError("read", path, std::make_error_code(std::errc::invalid_argument)));
  }
  if (regular) out.reserve(static_cast<size_t>(status.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      auto error = core::systemError("read", path, core::lastSystemError());
      ::close(fd);
      return std::unexpected(error);
    }
    if (count == 0) break;
    out.append(buffer, static_cast<size_t>(count));
  }
  ::close(fd);
  return out;
}

}  // namespace corvalith::batch
