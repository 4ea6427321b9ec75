/*
 * Builds the process's controllers and serves the page's requests for host services. The
 * constructor creates the batch, search, configuration and update controllers and gives search the
 * batch controller as its undo recorder. OnStartup publishes the shell's run context through an
 * atomic pointer and starts each controller; dialogs, link opening and second-launch folders all
 * read that pointer. Before OnStartup, dialogs fail with an error and second launches are dropped.
 * registerMethods binds App's own calls under "App" and then passes the registry to each
 * controller's bindings.
 */
#include "app/app.h"

#include <cctype>
#include <cstdlib>

#include <sys/stat.h>

#include "internal/bridge/decode.h"
#include "internal/config/bindings.h"
#include "internal/core/file_io.h"
#include "internal/search/bindings.h"
#include "internal/update/bindings.h"

namespace corvalith::app {

namespace fs = std::filesystem;

std::string commandLineFolder(const std::vector<std::string>& arguments) {
  // Stopping one short of the end keeps arguments[i + 1] in range. For {"--search", "--search",
  // "/docs"}, the first match is skipped because its next element begins with "--", and the second
  // match returns "/docs".
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    const std::string& next = arguments[i + 1];
    if (arguments[i] == "--search" && !next.empty() && !next.starts_with("--")) return next;
  }
  return {};
}

// Members are built in declaration order, batch first, so search can be handed batch's pointer
// below. Destruction runs in reverse order, so search goes before batch and the pointer never
// outlives its target.
App::App(platform::Platform& platform, std::string startupSearchPath)
    : platform_(platform),
      startupSearchPath_(std::move(startupSearchPath)),
      batch_(std::make_unique<batch::Controller>(*this, platform)),
      search_(std::make_unique<search::Controller>(*this)),
      config_(std::make_unique<config::Controller>(*this, config::serviceBaseURL(), kAppVersion)),
      update_(std::make_unique<update::Controller>(*this, platform, config::serviceBaseURL(), kAppVersion)) {
  search_->SetUndoRecorder(batch_.get());
}

bool App::IsPortable() const {
  auto executable = platform_.executablePath();
  // Without an executable path there is no folder to look in, so the run counts as portable.
  if (!executable) return true;
  struct stat status;
  // stat fails when no installed.manifest sits beside the executable, and that failure is what
  // makes the run portable.
  return ::stat((executable->parent_path() / "installed.manifest").c_str(), &status) != 0;
}

fs::path App::DataDir() const {
  fs::path folder;
  auto executable = platform_.executablePath();
  // A portable run keeps its data beside the program. Otherwise the user data folder is used, or
  // the temporary folder when no user data folder is reported. An unknown executable counts as
  // portable but skips this branch.
  if (IsPortable() && executable) {
    folder = executable->parent_path() / "data";
  } else if (auto userData = platform_.userDataFolder(); !userData.empty()) {
    folder = userData / "Corvalith";
  } else {
    folder = platform_.temporaryFolder() / "Corvalith";
  }
  std::error_code ignored;
  // A failure to create the folder is ignored, and the path is returned anyway, even when a file
  // stands where the folder should be.
  fs::create_directories(folder, ignored);
  // What a killed run left half-written there (journal, settings) is cleared on the way in.
  core::removeStaleTemporaries(folder);
  return folder;
}

Shell* App::shell() const {
  // The acquire load pairs with the release store in OnStartup, so a thread that sees the pointer
  // also sees the context behind it. The pointer is null until then.
  const RunContext* context = context_.load(std::memory_order_acquire);
  return context ? context->shell : nullptr;
}

core::Result<std::string> App::PickFolder(const std::string& title) const {
  Shell* host = shell();
  if (!host) return core::fail("no window to show a dialog in");
  return host->folderDialog(title);
}

core::Result<std::string> App::PickFile(const std::string& title) const {
  Shell* host = shell();
  if (!host) return core::fail("no window to show a dialog in");
  return host->openFileDialog(title);
}

core::Result<std::string> App::SaveFileDialog(const std::string& title, const std::string& defaultName) const {
  Shell* host = shell();
  if (!host) return core::fail("no window to show a dialog in");
  return host->saveFileDialog(title, defaultName);
}

bool App::FolderExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

core::Status App::OpenInBrowser(const std::string& url) const {
  // The scheme as RFC 3986 writes it: a letter, then letters, digits, "+", "-" or ".".
  size_t colon = url.find(':');
  std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
  bool wellFormed = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0]));
  for (char& c : scheme) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte) && c != '+' && c != '-' && c != '.') wellFormed = false;
    c = static_cast<char>(std::tolower(byte));
  }
  if (!wellFormed || (scheme != "http" && scheme != "https" && scheme != "mailto")) {
    return core::fail("only web and mail addresses can be opened: " + url);
  }
  Shell* host = shell();
  // Without a shell the platform opens the address directly.
  return host ? host->openURL(url) : platform_.openURL(url);
}

void App::OnStartup(const RunContext& context) {
  // The context is published before any controller starts, so App's services that read it are
  // usable from then on.
  context_.store(&context, std::memory_order_release);
  config_->Start(context.controllers);
  update_->Start(context.controllers);
  search_->Start(context.controllers);
  batch_->Start(context.controllers);
  // The update checker asks the same service as the configuration.
  if (std::string base = config_->BaseURL(); !base.empty()) update_->SetBaseURL(base);
}

void App::OnDomReady(const RunContext& context) {
  // Only a shell with a real window gets fitted to its work area; a shell without a window is left
  // alone.
  if (WindowGeometry* window = context.shell ? context.shell->window() : nullptr) fitWindow(*window);
}

void App::handleSecondInstance(const std::vector<std::string>& arguments) {
  const RunContext* context = context_.load(std::memory_order_acquire);
  // Launches that arrive before OnStartup, or when there is no event sink, are dropped rather than
  // queued.
  if (!context || !context->controllers.events) return;
  std::string folder = commandLineFolder(arguments);
  // Nothing is sent when the arguments hold no usable "--search" folder.
  if (!folder.empty()) context->controllers.events->emit("app:open-search", folder);
}

void App::registerMethods(bridge::Registry& registry) {
  using bridge::bind;
  bind(registry, "App", "AppVersion", {}, [this] { return AppVersion(); });
  bind(registry, "App", "DataDir", {}, [this] { return DataDir().string(); });
  bind(registry, "App", "IsPortable", {}, [this] { return IsPortable(); });
  bind(registry, "App", "IsStoreEdition", {}, [this] { return IsStoreEdition(); });
  bind(registry, "App", "StartupSearchPath", {}, [this] { return StartupSearchPath(); });
  bind(registry, "App", "PickFolder", {"title"}, [this](const std::string& title) { return PickFolder(title); });
  bind(registry, "App", "PickFile", {"title"}, [this](const std::string& title) { return PickFile(title); });
  bind(registry, "App", "SaveFileDialog", {"title", "defaultName"},
       [this](const std::string& title, const std::string& defaultName) { return SaveFileDialog(title, defaultName); });
  bind(registry, "App", "OpenInBrowser", {"url"}, [this](const std::string& url) { return OpenInBrowser(url); });
  // FolderExists is static, so this binding captures nothing.
  bind(registry, "App", "FolderExists", {"path"}, [](const std::string& path) { return FolderExists(path); });
  // The controllers' methods are bound after App's own, all into the same registry.
  search::registerMethods(registry, *search_);
  update::registerMethods(registry, *update_);
  config::registerMethods(registry, *config_);
  batch::registerMethods(registry, *batch_);
}

}  // namespace corvalith::app
