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
ssize_t PosixFileSystem::pread(int fd, void* buffer, size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
ssize_t PosixFileSystem::pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}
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
  return retryInterrupted([&] { return files.read(fd, buffer, count); });
}

namespace {

// Calls `step(done)`, a read of the bytes from `done` on with read(2)'s convention, until
// `count` bytes are in or the file ends, retrying after signals. The bytes read, or -1 with
// errno set; `filled` (when given) then holds what came before the failure.
template <class Step>
ssize_t fill(size_t count, size_t* filled, Step&& step) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = retryInterrupted([&] { return step(done); });
    if (got < 0) {
      if (filled) *filled = done;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  if (filled) *filled = done;
  return static_cast<ssize_t>(done);
}

// Calls `step(written)`, a write of the bytes from `written` on, until all `count` bytes are
// out, retrying after signals and short writes. Errors name `path`.
template <class Step>
Status drain(size_t count, const std::filesystem::path& path, Step&& step) {
  size_t written = 0;
  while (written < count) {
    ssize_t put = retryInterrupted([&] { return step(written); });
    if (put < 0) return std::unexpected(systemError("write", path, lastSystemError()));
    if (put == 0) return std::unexpected(systemError("write", path, std::make_error_code(std::errc::io_error)));
    written += static_cast<size_t>(put);
  }
  return {};
}

}  // namespace

ssize_t readFull(FileSystem& files, int fd, void* buffer, size_t count, size_t* filled) {
  char* data = static_cast<char*>(buffer);
  return fill(count, filled, [&](size_t done) { return files.read(fd, data + done, count - done); });
}

ssize_t preadFull(FileSystem& files, int fd, void* buffer, size_t count, off_t offset) {
  char* data = static_cast<char*>(buffer);
  return fill(count, nullptr, [&](size_t done) {
    return files.pread(fd, data + done, count - done, offset + static_cast<off_t>(done));
  });
}

ssize_t appendRest(FileSystem& files, int fd, std::string& out) {
  char buffer[1 << 16];
  size_t appended = 0;
  for (;;) {
    ssize_t got = readRetrying(files, fd, buffer, sizeof buffer);
    if (got < 0) return -1;
    if (got == 0) return static_cast<ssize_t>(appended);
    out.append(buffer, static_cast<size_t>(got));
    appended += static_cast<size_t>(got);
  }
}

Status writeAll(FileSystem& files, int fd, const void* buffer, size_t count, const std::filesystem::path& path) {
  const char* data = static_cast<const char*>(buffer);
  return drain(count, path, [&](size_t written) { return files.write(fd, data + written, count - written); });
}

Status writeAllAt(FileSystem& files, int fd, const void* buffer, size_t count, off_t offset,
                  const std::filesystem::path& path) {
  const char* data = static_cast<const char*>(buffer);
  return drain(count, path, [&](size_t written) {
    return files.pwrite(fd, data + written, count - written, offset + static_cast<off_t>(written));
  });
}

}  // namespace corvalith::core
