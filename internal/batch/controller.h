// The batch controller: home of every batch tool and of the undo journal. Tools are free
// functions in tools/, one file each; the controller holds only what they share.
// Thread-safety: tool calls run concurrently on the callers' threads; only journal
// listing and undo take the undo lock.
#pragma once

#include <mutex>
#include <vector>

#include "internal/batch/catalogue.h"
#include "internal/batch/undo_journal.h"
#include "internal/bridge/registry.h"
#include "internal/core/run_context.h"
#include "internal/core/undo_recorder.h"
#include "internal/platform/platform.h"

namespace corvalith::batch {

class Controller final : public core::UndoRecorder {
 public:
  Controller(const core::DataDirProvider& dataDir, platform::Platform& platform);

  // Stores the run context, then prunes old journal entries.
  void Start(const core::RunContext& context);
  std::vector<Tool> Tools() const;

  // Undo journal (undo_journal.cpp). Tools record one entry for all their successful
  // steps, after all files, and put the returned id into Report.extra.
  core::Result<std::string> recordUndo(const std::string& tool, const std::vector<JournalStep>& steps);
  core::Result<std::string> RecordUndo(const std::string& tool, const std::vector<core::UndoStep>& steps) override;
  // The newest 20 entries, newest first.
  std::vector<UndoEntry> UndoHistory();
  // Takes the entry's steps back, last to first. Steps whose result is gone are skipped; a
  // failing step does not stop the others, and its message is returned. The entry is
  // deleted only when every step went back.
  core::Status Undo(const std::string& id);

  const core::DataDirProvider& dataDir() const { return dataDir_; }
  platform::Platform& platform() const { return platform_; }
  std::mutex& undoLock() { return undoLock_; }

 private:
  const core::DataDirProvider& dataDir_;
  platform::Platform& platform_;
  core::RunContext context_;
  std::mutex undoLock_;
};

// Binds the controller's methods as the object "Batch".
void registerMethods(bridge::Registry& registry, Controller& controller);

}  // namespace corvalith::batch
