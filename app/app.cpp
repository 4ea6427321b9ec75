#include "app/app.h"

#include <cstdlib>

#include <sys/stat.h>

#include "internal/bridge/decode.h"
#include "internal/search/bindings.h"

namespace corvalith::app {

namespace fs = std::filesystem;

std::string commandLineFolder(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    const std::string& next = arguments[i + 1];
    if (arguments[i] == "--search" && !next.empty() && !next.starts_with("--")) return next;
  }
  return {};
}

App::App(platform::Platform& platform, std::string startupSearchPath)
    : platform_(platform),
      startupSearchPath_(std::move(startupSearchPath)),
      batch_(std::make_unique<batch::Controller>(*this, platform)),
      search_(std::make_unique<search::Controller>(*this)) {
  search_->SetUndoRecorder(batch_.get());
}

bool App::IsPortable() const {
  auto executable = platform_.executablePath();
  if (!executable) return true;
  struct stat status;
  return ::stat((executable->parent_path() / "installed.manifest").c_str(), &status) != 0;
}

fs::path App::DataDir() const {
  fs::path folder;
  auto executable = platform_.executablePath();
  if (IsPortable() && executable) {
    folder = executable->parent_path() / "data";
  } else if (auto userData = platform_.userDataFolder(); !userData.empty()) {
    folder = userData / "Corvalith";
  } else {
    folder = platform_.temporaryFolder() / "Corvalith";
  }
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return folder;
}

void App::registerMethods(bridge::Registry& registry) {
  using bridge::bind;
  bind(registry, "App", "AppVersion", {}, [this] { return AppVersion(); });
  bind(registry, "App", "DataDir", {}, [this] { return DataDir().string(); });
  bind(registry, "App", "IsPortable", {}, [this] { return IsPortable(); });
  bind(registry, "App", "IsStoreEdition", {}, [this] { return IsStoreEdition(); });
  bind(registry, "App", "StartupSearchPath", {}, [this] { return StartupSearchPath(); });
  search::registerMethods(registry, *search_);
  batch::registerMethods(registry, *batch_);
}

}  // namespace corvalith::app
