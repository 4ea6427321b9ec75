// The desktop window lives in a module of its own ("corvalith-desktop.so" beside the
// executable), loaded only when the window is wanted: the GTK and WebKitGTK libraries it
// pulls in cost most of a second's start-up otherwise, which every command-line call and
// browser-mode start would pay.
// Thread-safety: loaded once, on the main thread, before any other thread exists.
#pragma once

#include <iosfwd>
#include <memory>

#include "app/app.h"
#include "app/runtime_check.h"
#include "app/shell/instance_lock.h"
#include "internal/bridge/registry.h"
#include "internal/core/error.h"
#include "internal/platform/platform.h"

namespace corvalith::app {

// What the module hands the executable. The executable and the module are built together,
// so a plain table of functions is the whole contract.
struct DesktopModule {
  // The web view's runtime as this system has it: on Linux the linked WebKitGTK.
  std::unique_ptr<RuntimeHost> (*runtimeHost)(platform::Platform& platform);
  // Takes the single-instance lock and runs the window; returns the process's exit code.
  int (*run)(App& app, const bridge::Registry& registry, platform::Platform& platform, const HandOff& mine,
             std::ostream& err);
};

inline constexpr const char* kDesktopModuleFile = "corvalith-desktop.so";
inline constexpr const char* kDesktopModuleEntry = "corvalith_desktop_module";

// Loads the module from the executable's folder. The error says which file failed and why
// (typically a missing WebKitGTK).
core::Result<const DesktopModule*> loadDesktopModule(platform::Platform& platform);

}  // namespace corvalith::app
