// Where controllers send events for the page ("search:progress", "app:open-search").
// Implementations must accept calls from any thread; the order of delivery is the
// order of the calls. Before the shell installs one, controllers hold none and send nothing.
#pragma once

#include <string_view>

#include "internal/core/json.h"

namespace corvalith::core {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace corvalith::core
