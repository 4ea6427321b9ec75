/*
 * LinuxPlatform implements Platform by answering the three folder queries itself from /proc and
 * the environment and passing every other call to the matching linuxdesktop function. Only
 * setHidden adds anything on the way, a mutex around the edit. systemPlatform hands out one
 * function-local static instance, so all callers share that mutex.
 */
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "internal/platform/linux/desktop.h"
#include "internal/platform/platform.h"

namespace corvalith::platform {

namespace {

class LinuxPlatform final : public Platform {
 public:
  // The /proc/self/exe link names the running binary; any read error gives nullopt.
  std::optional<std::filesystem::path> executablePath() override {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
  }

  std::filesystem::path userDataFolder() override {
    // XDG_DATA_HOME wins only when set and non-empty. Otherwise $HOME/.local/share is used, and
    // with HOME unset or empty this becomes "/.local/share".
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
  }

  std::filesystem::path temporaryFolder() override {
    std::error_code error;
    auto path = std::filesystem::temp_directory_path(error);
    // temp_directory_path reads the usual variables such as TMPDIR; any error falls back to
    // "/tmp".
    return error ? std::filesystem::path("/tmp") : path;
  }

  core::Status moveToTrash(const std::vector<std::filesystem::path>& paths) override {
    return linuxdesktop::moveToTrash(paths);
  }
  core::Status openWithDefault(const std::filesystem::path& path) override {
    return linuxdesktop::openWithDefault(path);
  }
  core::Status revealInFolder(const std::filesystem::path& path) override { return linuxdesktop::revealInFolder(path); }
  core::Status openURL(const std::string& url) override { return linuxdesktop::openURL(url); }

  core::Result<bool> readOnly(const std::filesystem::path& path) override { return linuxdesktop::readOnly(path); }
  core::Status setReadOnly(const std::filesystem::path& path, bool readOnly) override {
    return linuxdesktop::setReadOnly(path, readOnly);
  }
  core::Result<bool> hidden(const std::filesystem::path& path) override { return linuxdesktop::hidden(path); }
  core::Status setHidden(const std::filesystem::path& path, bool hidden) override {
    // Two files of one folder share its ".hidden" list: one edit at a time.
    std::lock_guard lock(hiddenListLock_);
    return linuxdesktop::setHidden(path, hidden);
  }
  core::Status setFileTimes(const std::filesystem::path& path, core::TimePoint access,
                            core::TimePoint modification) override {
    return linuxdesktop::setFileTimes(path, access, modification);
  }
  core::Status setCreationTime(const std::filesystem::path& path, core::TimePoint creation) override {
    return linuxdesktop::setCreationTime(path, creation);
  }

 private:
  // Only setHidden takes this lock, and only calls made through this object are serialized by it.
  std::mutex hiddenListLock_;
};

}  // namespace

Platform& systemPlatform() {
  // Function-local static initialization runs once even with concurrent first calls.
  static LinuxPlatform platform;  // holds only the lock over ".hidden" edits
  return platform;
}

}  // namespace corvalith::platform
