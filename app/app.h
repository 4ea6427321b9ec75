// App: owns the controllers for the life of the process and offers the page a few host
// services (data folder, version, edition flags, dialogs, links). The shells (desktop
// window, browser mode) live in app/shell and call the lifecycle hooks.
// Thread-safety: the run context is set once by OnStartup and only read afterwards; the
// page's calls, the hooks and the second-launch callback may run on any thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/run_context.h"
#include "app/version.h"
#include "internal/batch/controller.h"
#include "internal/bridge/registry.h"
#include "internal/config/controller.h"
#include "internal/core/run_context.h"
#include "internal/platform/platform.h"
#include "internal/search/controller.h"
#include "internal/update/controller.h"

namespace corvalith::app {

inline constexpr const char* kAppVersion = CORVALITH_VERSION;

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
  core::Result<std::string> PickFolder(const std::string& title) const;
  // Whether a folder is there (a search of a missing one simply finds nothing; the page
  // asks this to tell the user why).
  static bool FolderExists(const std::string& path);
  core::Result<std::string> PickFile(const std::string& title) const;
  core::Result<std::string> SaveFileDialog(const std::string& title, const std::string& defaultName) const;
  // Only web and mail addresses: a link can come from the downloaded announcement, and
  // other schemes would hand it to arbitrary local handlers.
  core::Status OpenInBrowser(const std::string& url) const;

  // Lifecycle, called by the shell. `context` lives as long as the shell runs.
  void OnStartup(const RunContext& context);
  void OnDomReady(const RunContext& context);
  bool OnBeforeClose(const RunContext&) const { return false; }
  void OnShutdown(const RunContext&) {}
  // A later launch's arguments (without the executable path): a start-up folder among
  // them goes to the page as "app:open-search" once the run context is set.
  void handleSecondInstance(const std::vector<std::string>& arguments);

  search::Controller& search() { return *search_; }
  batch::Controller& batch() { return *batch_; }
  config::Controller& config() { return *config_; }
  update::Controller& update() { return *update_; }

  // Binds App and every controller, in the bridge's object order.
  void registerMethods(bridge::Registry& registry);

 private:
  Shell* shell() const;

  platform::Platform& platform_;
  std::string startupSearchPath_;
  std::atomic<const RunContext*> context_{nullptr};
  std::unique_ptr<batch::Controller> batch_;
  std::unique_ptr<search::Controller> search_;
  std::unique_ptr<config::Controller> config_;
  std::unique_ptr<update::Controller> update_;
};

}  // namespace corvalith::app
