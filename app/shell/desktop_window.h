// The desktop shell: one GTK 3 window holding a WebKitGTK web view that shows the page
// carried in the executable (served under the "corvalith:" scheme). The page's calls come
// through a script-message handler with replies; each runs on a thread of its own and its
// reply, like every event, is delivered on the GUI thread. Dialogs and the window's
// geometry are done on the GUI thread too, whichever thread asks.
// Thread-safety: construct, run and close on the main (GUI) thread; the Shell and
// EventSink parts may be used from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/run_context.h"
#include "internal/bridge/registry.h"
#include "internal/core/error.h"
#include "internal/platform/platform.h"

typedef struct _GtkWindow GtkWindow;

namespace corvalith::app {

// Opens the connection to the display. Call once, before any window.
core::Status initialiseGtk();

class DesktopWindow final : public Shell {
 public:
  // Builds the window and starts loading the page at once.
  DesktopWindow(App& app, const bridge::Registry& registry, platform::Platform& platform);
  ~DesktopWindow() override;
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Shows the window, starts App and runs until the window is closed.
  // False when calls were still running after a grace period: they hold references into
  // the shell and App, so the process must end without destroying them.
  bool run();
  // Closes the window as the user would (App may veto); GUI thread.
  void close();

  // Runs a script in the page (GUI thread) and gives its value as JSON text.
  void evaluate(const std::string& script, std::function<void(core::Result<std::string>)> done);
  // Called on the GUI thread each time the page has loaded, after App's hook.
  void onPageLoaded(std::function<void()> callback);
  GtkWindow* gtkWindow() const;
  const RunContext& context() const;

  core::Result<std::string> folderDialog(const std::string& title) override;
  core::Result<std::string> openFileDialog(const std::string& title) override;
  core::Result<std::string> saveFileDialog(const std::string& title, const std::string& suggestedName) override;
  core::Status openURL(const std::string& url) override;
  WindowGeometry* window() override;

  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
};

}  // namespace corvalith::app
