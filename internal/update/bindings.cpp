// The "Update" object of the bridge: one line per method, forwarding to the controller.
#include "internal/update/bindings.h"

#include "internal/bridge/decode.h"

namespace corvalith::update {

// Registers eight methods under the object name "Update"; every lambda holds the controller by
// reference, so the controller must outlive any call made through these bindings.
void registerMethods(bridge::Registry& registry, Controller& controller) {
  using bridge::bind;
  bind(registry, "Update", "CheckNow", {}, [&controller] { return controller.CheckNow(); });
  bind(registry, "Update", "Latest", {}, [&controller] { return controller.Latest(); });
  bind(registry, "Update", "PendingReminder", {}, [&controller] { return controller.PendingReminder(); });
  bind(registry, "Update", "MarkShown", {}, [&controller] { controller.MarkShown(); });
  // The name list has one entry per lambda parameter; Dismiss is the only binding taking an
  // argument.
  bind(registry, "Update", "Dismiss", {"version"},
       [&controller](const std::string& version) { controller.Dismiss(version); });
  bind(registry, "Update", "DownloadInstaller", {}, [&controller] { return controller.DownloadInstaller(); });
  bind(registry, "Update", "DownloadPortable", {}, [&controller] { return controller.DownloadPortable(); });
  bind(registry, "Update", "ReleaseNotesURL", {}, [&controller] { return controller.ReleaseNotesURL(); });
}

}  // namespace corvalith::update
