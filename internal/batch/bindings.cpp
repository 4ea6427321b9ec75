// The "Batch" object of the bridge: one line per method, forwarding to the controller or
// to the tool's function with the same arguments.
#include "internal/batch/controller.h"
#include "internal/batch/tools/crypto.h"
#include "internal/bridge/decode.h"

namespace corvalith::batch {

void registerMethods(bridge::Registry& registry, Controller& controller) {
  using bridge::bind;
  bind(registry, "Batch", "Tools", {}, [&controller]() { return controller.Tools(); });
  // Taken by reference so the tool wipes the decoded passphrase where it lies.
  bind(registry, "Batch", "Encrypt", {"params"}, [&controller](CryptoParams&& params) {
    return Encrypt(params, recycleThrough(controller.platform()));
  });
  bind(registry, "Batch", "Decrypt", {"params"}, [&controller](CryptoParams&& params) {
    return Decrypt(params, recycleThrough(controller.platform()));
  });
}

}  // namespace corvalith::batch
