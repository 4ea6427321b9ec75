// The operating-system facilities Corvalith uses, behind one interface with one
// implementation per system (linux/, windows/). Tests derive from ForwardingPlatform
// and override a single call to inject a failure.
// Thread-safety: every implementation may be called from any thread at the same time.
#pragma once

#include <filesystem>
#include <optional>

namespace corvalith::platform {

class Platform {
 public:
  virtual ~Platform() = default;

  // The running executable's own path; nullopt when it cannot be found.
  virtual std::optional<std::filesystem::path> executablePath() = 0;
  // The per-user data folder (APPDATA on Windows, $XDG_DATA_HOME or ~/.local/share here).
  virtual std::filesystem::path userDataFolder() = 0;
  virtual std::filesystem::path temporaryFolder() = 0;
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

 protected:
  Platform& target_;
};

}  // namespace corvalith::platform
