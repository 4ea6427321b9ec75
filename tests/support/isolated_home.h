// Test helpers for code that touches the user's desktop state (trash, data folder).
//
// isolatedHome() points HOME and XDG_DATA_HOME at a fresh temporary folder. Libraries that
// read them once and keep the answer (GLib) must see the fake ones first, so a test file
// that trashes anything calls it at namespace scope, before main runs:
//   static const auto& home = corvalith::testing::isolatedHome();
//
// LockedFolder makes a folder's entries impossible to add, remove or rename, also for root
// (the immutable flag when the process may set it, else removing the write bits).
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace corvalith::testing {

class IsolatedHome {
 public:
  IsolatedHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvalith-home-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    home_ = pattern;
    dataHome_ = home_ / ".local" / "share";
    std::filesystem::create_directories(dataHome_);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
  }
  ~IsolatedHome() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& dataHome() const { return dataHome_; }
  std::filesystem::path trash() const { return dataHome_ / "Trash"; }

 private:
  std::filesystem::path home_;
  std::filesystem::path dataHome_;
};

inline const IsolatedHome& isolatedHome() {
  static IsolatedHome home;
  return home;
}

class LockedFolder {
 public:
  explicit LockedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      int locked = flags | FS_IMMUTABLE_FL;
      immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &locked) == 0;
    }
    if (fd >= 0) ::close(fd);
    if (!immutable_) ::chmod(folder_.c_str(), 0555);
    // Whether the lock holds: a new entry must be refused.
    auto probe = folder_ / ".lock-probe";
    int created = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (created >= 0) {
      ::close(created);
      ::unlink(probe.c_str());
    } else {
      holds_ = true;
    }
  }
  ~LockedFolder() {
    if (immutable_) {
      int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    } else {
      ::chmod(folder_.c_str(), 0755);
    }
  }
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;
  // False when neither way works here (the test should skip).
  bool holds() const { return holds_; }

 private:
  std::filesystem::path folder_;
  bool immutable_ = false;
  bool holds_ = false;
};

}  // namespace corvalith::testing
