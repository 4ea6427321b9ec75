// The operating-system facilities Corvalith uses, behind one interface with one
// implementation per system (linux/, windows/). Tests derive from ForwardingPlatform
// and override a single call to inject a failure.
// Thread-safety: every implementation may be called from any thread at the same time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/time.h"

namespace corvalith::platform {

class Platform {
 public:
  virtual ~Platform() = default;

  // The running executable's own path; nullopt when it cannot be found.
  virtual std::optional<std::filesystem::path> executablePath() = 0;
  // The per-user data folder (APPDATA on Windows, $XDG_DATA_HOME or ~/.local/share here).
  virtual std::filesystem::path userDataFolder() = 0;
  virtual std::filesystem::path temporaryFolder() = 0;

  // Sends the files (or folders) to the user's trash, in order, as one operation: either
  // all of them go or none does. The error's text is the system's code and description
  // ("GIO error 1: ..."), for callers that put it into a sentence of their own.
  virtual core::Status moveToTrash(const std::vector<std::filesystem::path>& paths) = 0;
  // Opens the file with the application the desktop associates with its type.
  virtual core::Status openWithDefault(const std::filesystem::path& path) = 0;
  // Shows the file selected in the file manager, or at least its folder opened.
  virtual core::Status revealInFolder(const std::filesystem::path& path) = 0;
  // Opens a web address in the default browser.
  virtual core::Status openURL(const std::string& url) = 0;

  // Attributes. Read-only is the owner-write permission bit on Linux; hidden is the name
  // listed in its folder's ".hidden" file, and a name beginning with "." is always hidden.
  virtual core::Result<bool> readOnly(const std::filesystem::path& path) = 0;
  virtual core::Status setReadOnly(const std::filesystem::path& path, bool readOnly) = 0;
  virtual core::Result<bool> hidden(const std::filesystem::path& path) = 0;
  virtual core::Status setHidden(const std::filesystem::path& path, bool hidden) = 0;
  // Sets both times of the file itself (a link is followed), to the nanosecond.
  virtual core::Status setFileTimes(const std::filesystem::path& path, core::TimePoint access,
                                    core::TimePoint modification) = 0;
  // Fails on systems that keep no settable creation time (Linux), with a message naming the file.
  virtual core::Status setCreationTime(const std::filesystem::path& path, core::TimePoint creation) = 0;
};

// The implementation for the system the program was built for. Stateless.
Platform& systemPlatform();

// Passes every call to another platform; derive and override what a test changes.
class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& target) : target_(target) {}
  std::optional<std::filesystem::path> executablePath() override { return target_.executablePath(); }
  std::filesystem::path userDataFolder() override { return target_.userDataFolder(); }
  std::filesystem::path temporaryFolder() override { return target_.temporaryFolder(); }
  core::Status moveToTrash(const std::vector<std::filesystem::path>& paths) override {
    return target_.moveToTrash(paths);
  }
  core::Status openWithDefault(const std::filesystem::path& path) override { return target_.openWithDefault(path); }
  core::Status revealInFolder(const std::filesystem::path& path) override { return target_.revealInFolder(path); }
  core::Status openURL(const std::string& url) override { return target_.openURL(url); }
  core::Result<bool> readOnly(const std::filesystem::path& path) override { return target_.readOnly(path); }
  core::Status setReadOnly(const std::filesystem::path& path, bool readOnly) override {
    return target_.setReadOnly(path, readOnly);
  }
  core::Result<bool> hidden(const std::filesystem::path& path) override { return target_.hidden(path); }
  core::Status setHidden(const std::filesystem::path& path, bool hidden) override {
    return target_.setHidden(path, hidden);
  }
  core::Status setFileTimes(const std::filesystem::path& path, core::TimePoint access,
                            core::TimePoint modification) override {
    return target_.setFileTimes(path, access, modification);
  }
  core::Status setCreationTime(const std::filesystem::path& path, core::TimePoint creation) override {
    return target_.setCreationTime(path, creation);
  }

 protected:
  Platform& target_;
};

}  // namespace corvalith::platform
