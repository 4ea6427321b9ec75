// Binding of the search controller's methods as the bridge object "Search".
#pragma once

#include "internal/bridge/registry.h"
#include "internal/search/controller.h"

namespace corvalith::search {

void registerMethods(bridge::Registry& registry, Controller& controller);

}  // namespace corvalith::search
