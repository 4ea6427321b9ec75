// What a running shell (the desktop window or the browser-mode server) hands to App when
// it starts: the controllers' run context (events, stop signal) and the host services the
// page asks for through App: dialogs, links and the window's geometry.
// Thread-safety: Shell's methods may be called from any thread; the desktop shell moves the
// work onto its GUI thread, except window(), whose geometry is used on the GUI thread only.
#pragma once

#include <string>

#include "app/window_fit.h"
#include "internal/core/error.h"
#include "internal/core/run_context.h"

namespace corvalith::app {

class Shell {
 public:
  virtual ~Shell() = default;

  // Native dialogs with that title and no start folder or type filter. Each returns the
  // chosen path, an empty text when the user cancels, or the shell's error.
  virtual core::Result<std::string> folderDialog(const std::string& title) = 0;
  virtual core::Result<std::string> openFileDialog(const std::string& title) = 0;
  virtual core::Result<std::string> saveFileDialog(const std::string& title, const std::string& suggestedName) = 0;
  virtual core::Status openURL(const std::string& url) = 0;
  // The main window, for the work-area fit; null when the shell has none (browser mode).
  virtual WindowGeometry* window() = 0;
};

struct RunContext {
  core::RunContext controllers;
  Shell* shell = nullptr;
};

}  // namespace corvalith::app
