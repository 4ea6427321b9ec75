// The program's HTTP client: loads the module at the first request and calls its own in it.
#include "internal/config/http_module.h"
#include "internal/core/module_loader.h"

namespace corvalith::config {

core::Result<HttpResponse> httpFetch(const HttpRequest& request) {
  static core::LazyModule<HttpModule> module(kHttpModuleFile, kHttpModuleEntry, "the HTTP client");
  auto table = module.table();
  if (!table) return std::unexpected(table.error());
  return (*table)->fetch(request);
}

}  // namespace corvalith::config
