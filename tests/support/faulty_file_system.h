// A file system that breaks one kind of call, for tests that show a fault leaves the user's
// files whole: the disk fills in the middle of a write, reading fails with an I/O error, the
// destination folder refuses new files, or the source vanishes once the run has started.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "internal/core/file_system.h"

namespace corvalith::testing {

enum class Fault { DiskFullMidWrite, ReadError, ReadOnlyDestination, SourceVanishes };

inline const char* faultName(Fault fault) {
  switch (fault) {
    case Fault::DiskFullMidWrite: return "ENOSPC mid-write";
    case Fault::ReadError: return "EIO on read";
    case Fault::ReadOnlyDestination: return "read-only destination";
    case Fault::SourceVanishes: return "source removed mid-run";
  }
  return "";
}

class FaultyFileSystem : public core::ForwardingFileSystem {
 public:
  // `source`: the file that vanishes under SourceVanishes (when the run first looks at it).
  FaultyFileSystem(Fault fault, std::filesystem::path source = {})
      : ForwardingFileSystem(core::posixFileSystem()), fault_(fault), source_(std::move(source)) {}

  int open(const char* path, int flags, mode_t mode) override {
    bool creating = (flags & O_CREAT) != 0;
    if (fault_ == Fault::ReadOnlyDestination && creating) {
      errno = EACCES;
      return -1;
    }
    if (fault_ == Fault::SourceVanishes && !creating) vanish(path);
    int fd = target_.open(path, flags, mode);
    if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
      std::lock_guard guard(lock_);
      writing_.insert(fd);
    }
    return fd;
  }
  int close(int fd) override {
    {
      std::lock_guard guard(lock_);
      writing_.erase(fd);
    }
    return target_.close(fd);
  }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    if (fault_ == Fault::DiskFullMidWrite && isWriting(fd)) {
      std::lock_guard guard(lock_);
      // The first write gets half its bytes in, then the disk is full.
      if (!wroteSome_ && count > 1) {
        wroteSome_ = true;
        return target_.write(fd, buffer, count / 2);
      }
      errno = ENOSPC;
      return -1;
    }
    return target_.write(fd, buffer, count);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (fault_ == Fault::DiskFullMidWrite && isWriting(fd)) {
      std::lock_guard guard(lock_);
      if (!wroteSome_ && count > 1) {
        wroteSome_ = true;
        return target_.pwrite(fd, buffer, count / 2, offset);
      }
      errno = ENOSPC;
      return -1;
    }
    return target_.pwrite(fd, buffer, count, offset);
  }
  ssize_t copyFileRange(int in, int out, size_t count) override {
    // The kernel's copy is refused, so the bytes take the path through read and write.
    if (fault_ == Fault::DiskFullMidWrite || fault_ == Fault::ReadError) {
      errno = EXDEV;
      return -1;
    }
    return target_.copyFileRange(in, out, count);
  }
  ssize_t read(int fd, void* buffer, size_t count) override {
    if (fault_ == Fault::ReadError) {
      errno = EIO;
      return -1;
    }
    return target_.read(fd, buffer, count);
  }
  ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override {
    if (fault_ == Fault::ReadError) {
      errno = EIO;
      return -1;
    }
    return target_.pread(fd, buffer, count, offset);
  }
  int stat(const char* path, struct stat* status) override {
    if (fault_ == Fault::SourceVanishes) vanish(path);
    return target_.stat(path, status);
  }

 private:
  bool isWriting(int fd) {
    std::lock_guard guard(lock_);
    return writing_.count(fd) != 0;
  }
  void vanish(const char* path) {
    if (!source_.empty() && std::filesystem::path(path) == source_) {
      std::error_code ignored;
      std::filesystem::remove(source_, ignored);
    }
  }

  Fault fault_;
  std::filesystem::path source_;
  std::mutex lock_;
  std::set<int> writing_;
  bool wroteSome_ = false;
};

}  // namespace corvalith::testing
