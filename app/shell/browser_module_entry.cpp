#include "app/shell/browser_module.h"

// The exported entry the loader looks up by name, returning browser mode's static function table.
extern "C" __attribute__((visibility("default"))) const void* corvalith_browser_module() {
  using namespace corvalith::app;
  static constexpr BrowserModule table{&parseServeOptions, &runBrowserMode};
  return &table;
}
