// Binding of the config controller's methods as the bridge object "Config".
#pragma once

#include "internal/bridge/registry.h"
#include "internal/config/controller.h"

namespace corvalith::config {

void registerMethods(bridge::Registry& registry, Controller& controller);

}  // namespace corvalith::config
