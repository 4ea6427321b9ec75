/*
 * A function-local static holds browser mode's module, so it is set up on the first call and every
 * later call reuses it.
 */
#include "app/shell/browser_module.h"
#include "internal/core/module_loader.h"

namespace corvalith::app {

core::Result<const BrowserModule*> loadBrowserModule() {
  static core::LazyModule<BrowserModule> module(kBrowserModuleFile, kBrowserModuleEntry, "browser mode");
  return module.table();
}

}  // namespace corvalith::app
