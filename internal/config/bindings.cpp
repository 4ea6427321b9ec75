// The "Config" object of the bridge: one line per method, forwarding to the controller.
#include "internal/config/bindings.h"

#include "internal/bridge/decode.h"

namespace corvalith::config {

void registerMethods(bridge::Registry& registry, Controller& controller) {
  using bridge::bind;
  bind(registry, "Config", "Ad", {}, [&controller] { return controller.Ad(); });
  bind(registry, "Config", "AdClicked", {}, [&controller] { controller.AdClicked(); });
  bind(registry, "Config", "SupportEmail", {}, [&controller] { return controller.SupportEmail(); });
  bind(registry, "Config", "Get", {}, [&controller] { return controller.Get(); });
  bind(registry, "Config", "Refresh", {}, [&controller] { return controller.Refresh(); });
  bind(registry, "Config", "BaseURL", {}, [&controller] { return controller.BaseURL(); });
}

}  // namespace corvalith::config
