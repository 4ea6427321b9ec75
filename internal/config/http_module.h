// The HTTP client as the program loads it: in "corvalith-http.so", with the HTTP library,
// loaded at the first request (see core/module_loader.h).
#pragma once

#include "internal/config/http.h"

namespace corvalith::config {

struct HttpModule {
  decltype(&httpFetch) fetch;
};

inline constexpr const char* kHttpModuleFile = "corvalith-http.so";
inline constexpr const char* kHttpModuleEntry = "corvalith_http_module";

}  // namespace corvalith::config
