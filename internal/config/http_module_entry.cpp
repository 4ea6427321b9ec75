/*
 * Exports, unmangled and visible, a C entry that returns a static HttpModule table holding
 * httpFetch.
 */
#include "internal/config/http_module.h"

extern "C" __attribute__((visibility("default"))) const void* corvalith_http_module() {
  static constexpr corvalith::config::HttpModule table{&corvalith::config::httpFetch};
  return &table;
}
