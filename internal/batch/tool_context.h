// What every batch tool is given by the controller: the data folder that holds the undo
// journal and the backups, and the system's facilities. A tool takes nothing else from the
// program, so a test builds one over a scratch folder and a platform that injects failures.
// Every tool entry point has the shape `Result<X> toolName(const ToolContext&, arguments...)`,
// its arguments being those of its bridge method.
// Thread-safety: a value; the platform it refers to may be used from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "internal/batch/undo_recording.h"
#include "internal/core/error.h"
#include "internal/platform/platform.h"

namespace corvalith::batch {

struct ToolContext {
  std::filesystem::path dataDir;  // created by the time a tool runs
  platform::Platform& platform;

  // Starts the journal entry of an operation that records its steps as it takes them.
  core::Result<std::unique_ptr<UndoRecording>> beginRecording(const std::string& tool) const {
    return UndoRecording::start(dataDir, tool);
  }
};

}  // namespace corvalith::batch
