#include "internal/core/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace corvalith::core {

int PosixFileSystem::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t PosixFileSystem::read(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
off_t PosixFileSystem::seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
ssize_t PosixFileSystem::write(int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); }
ssize_t PosixFileSystem::copyFileRange(int in, int out, size_t count) {
  return ::copy_file_range(in, nullptr, out, nullptr, count, 0);
}
int PosixFileSystem::fsync(int fd) { return ::fsync(fd); }
int PosixFileSystem::close(int fd) { return ::close(fd); }
int PosixFileSystem::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int PosixFileSystem::stat(const char* path, struct stat* status) { return ::stat(path, status); }
int PosixFileSystem::lstat(const char* path, struct stat* status) { return ::lstat(path, status); }
int PosixFileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int PosixFileSystem::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int PosixFileSystem::futimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
int PosixFileSystem::rename(const char* from, const char* to) { return ::rename(from, to); }
int PosixFileSystem::unlink(const char* path) { return ::unlink(path); }

int PosixFileSystem::renameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // No atomic form on this file system: a hard link never replaces what is there.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

namespace {

// Swapped only by ScopedFileSystem in tests; atomic so that a tool thread still running
// from an earlier test reads a whole pointer.
std::atomic<FileSystem*>& active() {
  static std::atomic<FileSystem*> current{&posixFileSystem()};
  return current;
}

}  // namespace

FileSystem& posixFileSystem() {
  // Never destroyed: objects with static lifetime (a tool's recording finished at exit) may
  // still write through it after other statics are gone.
  static auto* files = new PosixFileSystem;
  return *files;
}

FileSystem& fileSystem() { return *active().load(std::memory_order_acquire); }

ScopedFileSystem::ScopedFileSystem(FileSystem& replacement)
    : previous_(active().exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedFileSystem::~ScopedFileSystem() { active().store(previous_, std::memory_order_release); }

ssize_t readRetrying(FileSystem& files, int fd, void* buffer, size_t count) {
  for (;;) {
    ssize_t got = files.read(fd, buffer, count);
    if (got >= 0 || errno != EINTR) return got;
  }
}

Status writeAll(FileSystem& files, int fd, const void* buffer, size_t count, const std::filesystem::path& path) {
  const char* data = static_cast<const char*>(buffer);
  size_t written = 0;
  while (written < count) {
    ssize_t step = files.write(fd, data + written, count - written);
    if (step < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemError("write", path, lastSystemError()));
    }
    if (step == 0) return std::unexpected(systemError("write", path, std::make_error_code(std::errc::io_error)));
    written += static_cast<size_t>(step);
  }
  return {};
}

}  // namespace corvalith::core
