// The batch controller: home of every batch tool and of the undo journal. Tools are free
// functions in tools/, one file each; the controller holds only what they share.
// Thread-safety: tool calls run concurrently on the callers' threads; only journal
// listing and undo take the undo lock.
#pragma once

#include <mutex>
#include <vector>

#include "internal/batch/catalogue.h"
#include "internal/batch/tool_context.h"
#include "internal/batch/undo_journal.h"
#include "internal/batch/undo_recording.h"
#include "internal/bridge/registry.h"
#include "internal/core/run_context.h"
#include "internal/core/undo_recorder.h"
#include "internal/platform/platform.h"

namespace corvalith::batch {

class Controller final : public core::UndoRecorder {
 public:
  Controller(const core::DataDirProvider& dataDir, platform::Platform& platform);

  // Prunes old journal entries. The tools send no events, so nothing of the run is kept.
  void Start(const core::RunContext& context);
  std::vector<Tool> Tools() const;
  // What a tool call is given; the data folder is looked up (and made) per call.
  ToolContext toolContext() const;

  // Undo journal (undo_journal.cpp). Tools start a recording before their first step and
  // record each step before taking it (undo_recording.h); finishing puts the entry's id into
  // Report.extra. recordUndo writes an entry for steps already taken, in one go.
  core::Result<std::unique_ptr<core::UndoSession>> BeginUndo(const std::string& tool) override;
  core::Result<std::string> recordUndo(const std::string& tool, const std::vector<JournalStep>& steps);
  // The newest 20 entries, newest first.
  std::vector<UndoEntry> UndoHistory();
  // Takes the entry's steps back, last to first. A file is put back only while it is as
  // the operation left it; otherwise that file fails with the reason and newer data stays.
  // Steps whose result is gone are skipped (but an entry of which nothing could be taken
  // back fails); a failing step does not stop the others, and its message is returned. The
  // entry, with its backups, is deleted only when every step went back.
  core::Status Undo(const std::string& id);

 private:
  const core::DataDirProvider& dataDir_;
  platform::Platform& platform_;
  std::mutex undoLock_;
};

// Binds the controller's methods as the object "Batch".
void registerMethods(bridge::Registry& registry, Controller& controller);

}  // namespace corvalith::batch
