// One page call as both transports carry it: the request {"object","method","args"} in,
// the reply {"result": value} (no key when the method returns nothing) or
// {"error": "text"} out. Every request gets a reply; nothing is dropped.
// Thread-safety: as the registry's; each call runs on the caller's thread.
#pragma once

#include <string>
#include <string_view>

#include "internal/bridge/registry.h"

namespace corvalith::app {

std::string callEnvelope(const bridge::Registry& registry, std::string_view request);

}  // namespace corvalith::app
