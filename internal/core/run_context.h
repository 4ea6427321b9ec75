// What the controllers need of the shell: where events go, and a stop signal that
// ends their background loops with the program. Owned by the shell for the whole run.
#pragma once

#include <filesystem>
#include <stop_token>

#include "internal/core/event_sink.h"

namespace corvalith::core {

struct RunContext {
  EventSink* events = nullptr;  // null: nothing is sent
  std::stop_token stop;         // requested when the program ends
};

// The one thing controllers ask of the App: the data folder (created if missing).
class DataDirProvider {
 public:
  virtual ~DataDirProvider() = default;
  virtual std::filesystem::path DataDir() const = 0;
};

}  // namespace corvalith::core
