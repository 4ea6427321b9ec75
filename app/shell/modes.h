// The two ways the program shows its page: the desktop window, and browser mode for
// machines without a desktop. Both take the single-instance lock first, so a later
// launch reaches whichever is running.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/runtime_check.h"
#include "app/shell/instance_lock.h"
#include "internal/bridge/registry.h"
#include "internal/platform/platform.h"

namespace corvalith::app {

struct ServeOptions {
  int port = 0;  // 0: any free port
  bool openBrowser = true;
};

// The arguments after "serve": "--port N", "--no-open", and "--search FOLDER", which the
// command-line rule reads.
core::Result<ServeOptions> parseServeOptions(const std::vector<std::string>& arguments);

// Returns the process's exit code. The window is in desktop_module.h.
int runBrowserMode(App& app, const bridge::Registry& registry, platform::Platform& platform,
                   const ServeOptions& options, const HandOff& mine, std::ostream& out, std::ostream& err);

}  // namespace corvalith::app
