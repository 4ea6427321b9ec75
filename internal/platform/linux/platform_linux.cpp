#include <cstdlib>
#include <system_error>

#include "internal/platform/platform.h"

namespace corvalith::platform {

namespace {

class LinuxPlatform final : public Platform {
 public:
  std::optional<std::filesystem::path> executablePath() override {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
  }

  std::filesystem::path userDataFolder() override {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
  }

  std::filesystem::path temporaryFolder() override {
    std::error_code error;
    auto path = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : path;
  }
};

}  // namespace

Platform& systemPlatform() {
  static LinuxPlatform platform;  // stateless
  return platform;
}

}  // namespace corvalith::platform
