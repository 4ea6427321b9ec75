// The operating-system calls file reading and writing are made of, behind one small
// interface: a POSIX implementation for the program and a forwarding wrapper that a test
// derives from to make a single call fail (disk full, an I/O error, access denied, a source
// that vanished). Every call keeps the system's convention: -1 with errno set on failure.
// Thread-safety: the POSIX implementation has no state. The active file system is swapped
// only by ScopedFileSystem, in tests, while no tool runs; the wrapper a test installs must be
// safe to call from several threads when the code under test uses several.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

#include "internal/core/error.h"

namespace corvalith::core {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
  // lseek(2): libraries that read a file out of order (packages, PDF) move through it.
  virtual off_t seek(int fd, off_t offset, int whence) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t count) = 0;
  // pread(2) and pwrite(2): several threads may read or write one file at their own places.
  virtual ssize_t pread(int fd, void* buffer, size_t count, off_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) = 0;
  // copy_file_range(2) without offsets: the kernel moves bytes between two open files.
  virtual ssize_t copyFileRange(int in, int out, size_t count) = 0;
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int fstat(int fd, struct stat* status) = 0;
  virtual int stat(const char* path, struct stat* status) = 0;
  virtual int lstat(const char* path, struct stat* status) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int futimens(int fd, const struct timespec times[2]) = 0;
  // Replaces whatever is at `to`.
  virtual int rename(const char* from, const char* to) = 0;
  // Fails with EEXIST when something is at `to`.
  virtual int renameNoReplace(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
};

// The calls as the system makes them.
class PosixFileSystem : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, size_t count) override;
  off_t seek(int fd, off_t offset, int whence) override;
  ssize_t write(int fd, const void* buffer, size_t count) override;
  ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override;
  ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) override;
  ssize_t copyFileRange(int in, int out, size_t count) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int fstat(int fd, struct stat* status) override;
  int stat(const char* path, struct stat* status) override;
  int lstat(const char* path, struct stat* status) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int futimens(int fd, const struct timespec times[2]) override;
  int rename(const char* from, const char* to) override;
  int renameNoReplace(const char* from, const char* to) override;
  int unlink(const char* path) override;
};

// Passes every call to another file system; a test overrides only the call it breaks.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& target) : target_(target) {}
  int open(const char* path, int flags, mode_t mode) override { return target_.open(path, flags, mode); }
  ssize_t read(int fd, void* buffer, size_t count) override { return target_.read(fd, buffer, count); }
  off_t seek(int fd, off_t offset, int whence) override { return target_.seek(fd, offset, whence); }
  ssize_t write(int fd, const void* buffer, size_t count) override { return target_.write(fd, buffer, count); }
  ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override {
    return target_.pread(fd, buffer, count, offset);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    return target_.pwrite(fd, buffer, count, offset);
  }
  ssize_t copyFileRange(int in, int out, size_t count) override { return target_.copyFileRange(in, out, count); }
  int fsync(int fd) override { return target_.fsync(fd); }
  int close(int fd) override { return target_.close(fd); }
  int fstat(int fd, struct stat* status) override { return target_.fstat(fd, status); }
  int stat(const char* path, struct stat* status) override { return target_.stat(path, status); }
  int lstat(const char* path, struct stat* status) override { return target_.lstat(path, status); }
  int fchmod(int fd, mode_t mode) override { return target_.fchmod(fd, mode); }
  int fchown(int fd, uid_t owner, gid_t group) override { return target_.fchown(fd, owner, group); }
  int futimens(int fd, const struct timespec times[2]) override { return target_.futimens(fd, times); }
  int rename(const char* from, const char* to) override { return target_.rename(from, to); }
  int renameNoReplace(const char* from, const char* to) override { return target_.renameNoReplace(from, to); }
  int unlink(const char* path) override { return target_.unlink(path); }

 protected:
  FileSystem& target_;
};

// The file system file reading and writing go through: the POSIX one unless a test has
// installed another.
FileSystem& fileSystem();
FileSystem& posixFileSystem();

// Installs `replacement` for its lifetime and puts the previous one back afterwards.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& replacement);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// Calls `call` again while it fails with EINTR, so a signal that arrived before anything was
// done is never taken for a failure. For any call with read(2)'s convention (sockets, poll).
template <class Call>
auto retryInterrupted(Call&& call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Reads up to `count` bytes, retrying after signals; returns what read(2) returns.
ssize_t readRetrying(FileSystem& files, int fd, void* buffer, size_t count);
// Reads until `count` bytes are in or the file ends, retrying after signals. Returns the bytes
// read, or -1 with errno set; `filled` (when given) then holds what came before the failure.
ssize_t readFull(FileSystem& files, int fd, void* buffer, size_t count, size_t* filled = nullptr);
// The same from `offset` (pread(2)), the file position left where it was.
ssize_t preadFull(FileSystem& files, int fd, void* buffer, size_t count, off_t offset);
// Appends the rest of the file to `out`, retrying after signals. Returns the bytes appended,
// or -1 with errno set (what was read before stays appended).
ssize_t appendRest(FileSystem& files, int fd, std::string& out);
// Writes all `count` bytes, retrying after signals and short writes. Errors name `path`.
Status writeAll(FileSystem& files, int fd, const void* buffer, size_t count, const std::filesystem::path& path);
// The same at `offset` (pwrite(2)), the file position left where it was.
Status writeAllAt(FileSystem& files, int fd, const void* buffer, size_t count, off_t offset,
                  const std::filesystem::path& path);

}  // namespace corvalith::core
