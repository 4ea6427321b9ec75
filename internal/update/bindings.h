// Binding of the update controller's methods as the bridge object "Update".
#pragma once

#include "internal/bridge/registry.h"
#include "internal/update/controller.h"

namespace corvalith::update {

void registerMethods(bridge::Registry& registry, Controller& controller);

}  // namespace corvalith::update
