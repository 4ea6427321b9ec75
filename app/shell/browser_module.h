// Browser mode lives in a module of its own ("corvalith-browser.so" beside the executable),
// loaded only for "corvalith serve": the HTTP server library and what it pulls in would
// otherwise be mapped by every command-line call and window start. Like the window's module,
// it resolves what it uses of the program against the executable.
// Thread-safety: see core/module_loader.h.
#pragma once

#include "app/shell/modes.h"
#include "internal/core/error.h"

namespace corvalith::app {

struct BrowserModule {
  decltype(&parseServeOptions) parseOptions;
  decltype(&runBrowserMode) run;
};

inline constexpr const char* kBrowserModuleFile = "corvalith-browser.so";
inline constexpr const char* kBrowserModuleEntry = "corvalith_browser_module";

core::Result<const BrowserModule*> loadBrowserModule();

}  // namespace corvalith::app
