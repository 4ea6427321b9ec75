// The "Batch" object of the bridge: one line per method, forwarding to the controller or
// to the tool's function with the same arguments.
#include "internal/batch/controller.h"
#include "internal/bridge/decode.h"

namespace corvalith::batch {

void registerMethods(bridge::Registry& registry, Controller& controller) {
  using bridge::bind;
  bind(registry, "Batch", "Tools", {}, [&controller]() { return controller.Tools(); });
}

}  // namespace corvalith::batch
