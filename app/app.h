// App: owns the controllers for the life of the process and offers the page a few host
// services (data folder, version, edition flags). The shell's parts (window, dialogs,
// lifecycle hooks) live in app/shell.
// Thread-safety: nothing changes after start-up; DataDir keeps no state.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "internal/batch/controller.h"
#include "internal/bridge/registry.h"
#include "internal/core/run_context.h"
#include "internal/platform/platform.h"
#include "internal/search/controller.h"

namespace corvalith::app {

inline constexpr const char* kAppVersion = "1.1.5";

// The start-up folder: the element after the first "--search" that is followed by a
// non-empty element not beginning with "--"; empty when there is none.
std::string commandLineFolder(const std::vector<std::string>& arguments);

class App final : public core::DataDirProvider {
 public:
  explicit App(platform::Platform& platform, std::string startupSearchPath = {});

  std::filesystem::path DataDir() const override;
  bool IsPortable() const;
  std::string AppVersion() const { return kAppVersion; }
  bool IsStoreEdition() const { return false; }
  std::string StartupSearchPath() const { return startupSearchPath_; }

  search::Controller& search() { return *search_; }
  batch::Controller& batch() { return *batch_; }

  // Binds App and every controller, in the bridge's object order.
  void registerMethods(bridge::Registry& registry);

 private:
  platform::Platform& platform_;
  std::string startupSearchPath_;
  std::unique_ptr<batch::Controller> batch_;
  std::unique_ptr<search::Controller> search_;
};

}  // namespace corvalith::app
